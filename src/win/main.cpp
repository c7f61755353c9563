// pklock.exe: the window on Windows.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "ids.h"
#include "text.h"
#include "texts.h"
#include "window.h"

namespace {

// The file dialogs are COM objects and want a single-threaded apartment on this thread.
class com_apartment {
  public:
    com_apartment()
        : ready_(SUCCEEDED(
              CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~com_apartment() {
        if (ready_) CoUninitialize();
    }
    com_apartment(const com_apartment&) = delete;
    com_apartment& operator=(const com_apartment&) = delete;

  private:
    bool ready_;
};

// The arguments after the program's name, split as Windows splits a command line. A file or a
// folder dropped onto pklock.exe's icon, or sent to it from "Send to", arrives as one of them.
std::vector<std::wstring> arguments() {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> all(
        CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    if (!all) return {};
    return std::vector<std::wstring>(all.get() + 1, all.get() + count);
}

// path made absolute against the working folder, as Windows resolves it when opening it.
std::wstring absolute(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD needed =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (needed == 0) return path;  // Not a path Windows can resolve: shown as given.
        if (needed < full.size()) return full.substr(0, needed);
        full.resize(needed);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    const std::vector<std::wstring> given = arguments();
    std::vector<std::string> shown;
    for (const std::wstring& argument : given) shown.push_back(win::to_utf8_shown(argument));
    if (const std::optional<std::string> refusal = words::arguments_refusal(shown)) {
        MessageBoxW(nullptr, win::widen(*refusal).c_str(), win::widen(words::error_title).c_str(),
                    MB_OK | MB_ICONERROR);
        return 2;
    }
    const com_apartment com;
    HWND window = win::create_window(instance, show);
    if (!given.empty()) SetDlgItemTextW(window, win::ids::path, absolute(given.front()).c_str());
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}
