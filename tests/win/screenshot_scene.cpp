// Sets pklock.exe's window as tests/win/screenshot.sh shows it, on the window's desktop:
// "fill" types a path and a password, "eye" presses the eye in the password field, "type" types
// a password key by key into the emptied field (the eye must stay drawn), "no-path" presses 加密
// with the path field empty (the notice stands over the window), "choose" presses 选择文件夹 with
// the path field naming C:\windows (the dialog opens there), "close" dismisses what "no-path" and
// "choose" opened; "wrong-password" encrypts a few files under one password and presses 解密 under
// another (the warning's lines wrap evenly); "encrypt-again" presses 加密 on a folder holding a
// container and files not yet encrypted. "font N" sets the system's message
// font to N points for the pklock.exe started next ("font 0" puts back the one it replaced, kept in
// the registry meanwhile).
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "aes.h"
#include "ids.h"

namespace {

HWND find_window() {
    HWND window = nullptr;
    for (int tries = 0; tries < 300 && !window; ++tries) {
        window = FindWindowW(win::ids::main_class, L"文件加密软件");
        if (!window) Sleep(100);
    }
    return window;
}

constexpr wchar_t kept_key[] = L"Software\\pklock-screenshots";

int set_font(int points) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kept_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 3;
    DWORD size = sizeof metrics;
    const bool kept = RegQueryValueExW(key, L"before", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&metrics), &size) == ERROR_SUCCESS;
    if (points == 0) {
        if (kept)
            SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof metrics, &metrics,
                                  SPIF_UPDATEINIFILE);
        RegDeleteValueW(key, L"before");
    } else {
        if (!kept) {
            SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
            RegSetValueExW(key, L"before", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&metrics),
                           sizeof metrics);
        }
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        metrics.lfMessageFont.lfHeight = -MulDiv(points, 96, 72);
        SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof metrics, &metrics,
                              SPIF_UPDATEINIFILE);
    }
    RegCloseKey(key);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    const std::wstring_view step = argc >= 2 ? argv[1] : L"";
    if (step == L"font") return argc == 3 ? set_font(std::stoi(argv[2])) : 2;
    HWND window = find_window();
    if (!window) return 1;
    HWND field = GetDlgItem(window, win::ids::password);
    if (step == L"fill") {
        SetDlgItemTextW(window, win::ids::path, L"C:\\Users\\李雷\\文档\\日记.txt");
        SetWindowTextW(field, L"春眠不觉晓");
    } else if (step == L"eye") {
        SendMessageW(GetDlgItem(field, win::ids::show_password), BM_CLICK, 0, 0);
    } else if (step == L"type") {
        SetWindowTextW(field, L"");
        SetForegroundWindow(window);
        SendMessageW(field, WM_SETFOCUS, 0, 0);
        for (const wchar_t typed : std::wstring_view(L"春眠不觉晓 pass")) {
            SendMessageW(field, WM_CHAR, typed, 1);
            Sleep(30);
        }
    } else if (step == L"no-path") {
        SetDlgItemTextW(window, win::ids::path, L"");
        PostMessageW(GetDlgItem(window, win::ids::encrypt), BM_CLICK, 0, 0);
    } else if (step == L"wrong-password") {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        const std::filesystem::path folder = std::filesystem::path(temp) / L"pklock-照片";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const wchar_t* name : {L"春节.txt", L"日记.txt", L"清单.txt", L"信.txt"})
            std::ofstream(folder / name) << "odd length text";
        aes::encode(folder, "right password");
        SetDlgItemTextW(window, win::ids::path, folder.wstring().c_str());
        SetWindowTextW(field, L"wrong");
        PostMessageW(GetDlgItem(window, win::ids::decrypt), BM_CLICK, 0, 0);
    } else if (step == L"encrypt-again") {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        const std::filesystem::path folder = std::filesystem::path(temp) / L"pklock-文档";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / L"日记.txt") << "encrypted before the run was stopped";
        aes::encode(folder, "春眠不觉晓");
        for (const wchar_t* name : {L"春节.txt", L"清单.txt", L"信.txt"})
            std::ofstream(folder / name) << std::string(120000, 'x');
        SetDlgItemTextW(window, win::ids::path, folder.wstring().c_str());
        SetWindowTextW(field, L"春眠不觉晓");
        PostMessageW(GetDlgItem(window, win::ids::encrypt), BM_CLICK, 0, 0);
    } else if (step == L"choose") {
        SetDlgItemTextW(window, win::ids::path, L"C:\\windows");
        PostMessageW(GetDlgItem(window, win::ids::choose_folder), BM_CLICK, 0, 0);
    } else if (step == L"close") {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        struct closing {
            DWORD process;
        } of{process};
        EnumWindows(
            [](HWND shown, LPARAM l) -> BOOL {
                DWORD owner = 0;
                GetWindowThreadProcessId(shown, &owner);
                wchar_t kind[16] = {};
                GetClassNameW(shown, kind, 16);
                if (owner == reinterpret_cast<closing*>(l)->process &&
                    std::wstring_view(kind) == L"#32770" && IsWindowVisible(shown))
                    PostMessageW(shown, WM_COMMAND, IDCANCEL, 0);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&of));
    } else {
        return 2;
    }
    return 0;
}
