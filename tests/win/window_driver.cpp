#include "window_driver.h"

#include <stdexcept>
#include <thread>
#include <vector>

#include "ids.h"

namespace driver {
namespace {

template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds timeout) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::wstring class_of(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The program's visible top-level dialogs.
std::vector<HWND> dialogs_of(DWORD process) {
    struct search {
        DWORD process;
        std::vector<HWND> found;
    } looking{process, {}};
    EnumWindows(
        [](HWND window, LPARAM l) -> BOOL {
            auto* s = reinterpret_cast<search*>(l);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->process && IsWindowVisible(window) && class_of(window) == L"#32770")
                s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&looking));
    return looking.found;
}

}  // namespace

program::program(const std::wstring& exe) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring command = L"\"" + exe + L"\"";
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process_))
        throw std::runtime_error("cannot start pklock.exe: error " +
                                 std::to_string(GetLastError()));
    WaitForInputIdle(process_.hProcess, 30000);
    const bool found = wait_for(
        [&] {
            window_ = FindWindowW(win::ids::main_class, L"文件加密软件");
            return window_ && IsWindowVisible(window_);
        },
        30s);
    if (!found) throw std::runtime_error("pklock.exe showed no window");
}

program::~program() {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

HWND program::wait_for_dialog(std::wstring_view title, std::chrono::milliseconds timeout) const {
    HWND found = nullptr;
    wait_for(
        [&] {
            for (HWND dialog : dialogs_of(process_.dwProcessId))
                if (text_of(dialog) == title) found = dialog;
            return found != nullptr;
        },
        timeout);
    return found;
}

bool program::dialog_showing() const { return !dialogs_of(process_.dwProcessId).empty(); }

std::wstring text_of(HWND window) {
    // Messages rather than GetWindowTextW, which reads no control of another process.
    const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const auto copied =
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

void set_text(HWND control, const std::wstring& text) {
    SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

HWND button_labelled(HWND dialog, std::wstring_view label) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (_wcsicmp(class_of(child).c_str(), L"Button") == 0 && text_of(child) == label)
            return child;
    return nullptr;
}

std::wstring dialog_text(HWND dialog) {
    HWND text = GetDlgItem(dialog, win::ids::dialog_text);
    return text ? text_of(text) : std::wstring();
}

bool wait_until_gone(HWND window, std::chrono::milliseconds timeout) {
    return wait_for([&] { return !IsWindow(window) || !IsWindowVisible(window); }, timeout);
}

}  // namespace driver
