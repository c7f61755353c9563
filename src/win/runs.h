// 加密 and 解密: the guards before a run, the run on its own thread behind a progress dialog,
// and the notice after it. Each returns when all is over; the window takes no input meanwhile.
#pragma once

#include <windows.h>

#include <string>

namespace win {

void encrypt(HWND owner, const std::wstring& path, const std::wstring& password);
void decrypt(HWND owner, const std::wstring& path, const std::wstring& password);

// Whether a run (or the survey before it) is going.
bool run_going();
// Asks the run going to stop once the file in hand is finished.
void stop_run();

}  // namespace win
