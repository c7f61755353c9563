// 加密 and 解密: the guards before a run, the run on its own thread behind a progress dialog,
// and the notice after it, in the words every face shares.
#pragma once

#include <windows.h>

#include <string>

#include "decisions.h"

namespace win {

// Runs kind on the path the field names (read forgivingly) under password, with every guard;
// returns when all is over, the owner disabled meanwhile. True when the window was asked to
// close during the run and should now.
bool start_run(words::run_kind kind, HWND owner, HWND path_field, const std::wstring& password);

// Whether a run (or the survey before it) is going.
bool run_going();
// Asks whether to stop the run going after the file in hand and quit; true when so asked.
bool stop_and_quit_asked(HWND owner);

}  // namespace win
