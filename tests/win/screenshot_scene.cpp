// Sets pklock.exe's window as tests/win/screenshot.sh shows it: "fill" types a path and a
// password, "eye" presses the eye in the password field. Runs on the window's desktop.
#include <windows.h>

#include <string_view>

#include "ids.h"

int wmain(int argc, wchar_t* argv[]) {
    HWND window = nullptr;
    for (int tries = 0; tries < 300 && !window; ++tries) {
        window = FindWindowW(win::ids::main_class, L"文件加密软件");
        if (!window) Sleep(100);
    }
    if (!window) return 1;
    HWND field = GetDlgItem(window, win::ids::password);
    const std::wstring_view step = argc == 2 ? argv[1] : L"";
    if (step == L"fill") {
        SetDlgItemTextW(window, win::ids::path, L"C:\\Users\\李雷\\文档\\日记.txt");
        SetWindowTextW(field, L"春眠不觉晓");
    } else if (step == L"eye") {
        SendMessageW(GetDlgItem(field, win::ids::show_password), BM_CLICK, 0, 0);
    } else {
        return 2;
    }
    return 0;
}
