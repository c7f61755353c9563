// 加密 and 解密: the guards before a run, the run on its own thread behind a progress dialog,
// and the notice after it, in the words every face shares.
#pragma once

#include <windows.h>

#include <string>

#include "decisions.h"

namespace win {

// How a run ended for the window: whether it was asked to close during the run and should now,
// and the control to put the focus in (one a guard refused), or 0.
struct run_end {
    bool quit = false;
    int focus = 0;
};

// Runs kind on the path the field names (read forgivingly) under password, with every guard;
// returns when all is over, the owner's controls disabled meanwhile (the owner itself stays
// able to take a close).
run_end start_run(words::run_kind kind, HWND owner, HWND path_field, const std::wstring& password);

// Whether a run (or the survey before it) is going.
bool run_going();
// Asks whether to stop the run going after the file in hand and quit, the run held after the
// file in hand meanwhile; true when so asked.
bool stop_and_quit_asked(HWND owner);

}  // namespace win
