// The program's window: the path and password fields, the two choose buttons, 加密 and 解密.
#pragma once

#include <windows.h>

namespace win {

// Registers the window's class and shows the window; it ends the message loop when destroyed.
HWND create_window(HINSTANCE instance, int show);

}  // namespace win
