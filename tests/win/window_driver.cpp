/*
 * Starts a program as a child process and works its windows from outside, through window messages
 * and polling. The program class and start_refused both launch through start, and each then owns
 * the two handles it returns. Dialogs and tooltips are looked up by process id and window class,
 * the main window by class and title across the desktop. Texts are read by messages the system
 * carries between processes, except a tooltip's, which needs a buffer inside the other process.
 */
#include "window_driver.h"

#include <commctrl.h>

#include <cwchar>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ids.h"

namespace driver {
namespace {

// The condition is tested before the clock, so it runs at least once, even with a zero timeout.
// Callers' conditions also store what they found, which is why some ignore the result.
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

// The program's top-level windows of class window_class, the visible ones only if asked.
std::vector<HWND> windows_of(DWORD process, std::wstring_view window_class, bool visible) {
    struct search {
        DWORD process;
        std::wstring_view window_class;
        bool visible;
        std::vector<HWND> found;
    } looking{process, window_class, visible, {}};
    // EnumWindows takes a plain function pointer, so the lambda can capture nothing and reaches
    // the search through the LPARAM. The local stays alive because EnumWindows returns only after
    // the last callback.
    EnumWindows(
        [](HWND window, LPARAM l) -> BOOL {
            auto* s = reinterpret_cast<search*>(l);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->process && (!s->visible || IsWindowVisible(window)) &&
                class_of(window) == s->window_class)
                s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&looking));
    return looking.found;
}

// "#32770" is the system's window class for dialog boxes, message boxes included.
std::vector<HWND> dialogs_of(DWORD process) { return windows_of(process, L"#32770", true); }

// Memory in another process, freed when this goes.
class remote_memory {
  public:
    remote_memory(HANDLE process, std::size_t size)
        : process_(process),
          at_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {
        if (!at_)
            throw std::runtime_error("cannot allocate in pklock.exe: error " +
                                     std::to_string(GetLastError()));
    }
    // MEM_RELEASE demands a size of 0 and frees the whole block. The process handle is borrowed
    // and must still be open here.
    ~remote_memory() { VirtualFreeEx(process_, at_, 0, MEM_RELEASE); }
    // A copy would free the same block twice.
    remote_memory(const remote_memory&) = delete;
    remote_memory& operator=(const remote_memory&) = delete;
    char* at() const { return static_cast<char*>(at_); }

  private:
    HANDLE process_;
    void* at_;
};

// Starts exe with arguments in folder (empty: this process's).
PROCESS_INFORMATION start(const std::wstring& exe, const std::wstring& arguments,
                          const std::wstring& folder) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The quotes keep a path with spaces as one argument. CreateProcessW may write into its
    // command line, hence a modifiable local string.
    std::wstring command = L"\"" + exe + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &started))
        throw std::runtime_error("cannot start pklock.exe: error " +
                                 std::to_string(GetLastError()));
    return started;
}

}  // namespace

program::program(const std::wstring& exe, const std::wstring& arguments, const std::wstring& folder)
    : process_(start(exe, arguments, folder)) {
    WaitForInputIdle(process_.hProcess, 30000);
    // Going idle does not prove that the window is up, so the lookup repeats until it is found and
    // visible.
    const bool found = wait_for(
        [&] {
            window_ = FindWindowW(win::ids::main_class, L"文件加密软件");
            return window_ && IsWindowVisible(window_);
        },
        30s);
    if (!found) throw std::runtime_error("pklock.exe showed no window");
}

program::~program() {
    // Posted so that a busy program cannot block the destructor; one that has not ended after 10
    // seconds is terminated.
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
            // The title must match exactly; if several dialogs match, the last one enumerated is
            // returned.
            for (HWND dialog : dialogs_of(process_.dwProcessId))
                if (text_of(dialog) == title) found = dialog;
            return found != nullptr;
        },
        timeout);
    return found;
}

bool program::dialog_showing() const { return !dialogs_of(process_.dwProcessId).empty(); }

HWND program::focused() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // Asks about the thread that owns the main window, since GetFocus sees only the calling
    // thread's windows.
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

bool program::ended(std::chrono::milliseconds timeout) const {
    return WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) ==
           WAIT_OBJECT_0;
}

std::wstring program::tooltip_of(HWND tool) const {
    constexpr std::size_t room = 256;  // characters, the most a tooltip's text is given
    // One block holds the TOOLINFOW and, right behind it, 256 characters (512 bytes) for the text.
    const remote_memory memory(process_.hProcess, sizeof(TOOLINFOW) + room * sizeof(wchar_t));
    TOOLINFOW asked{};
    asked.cbSize = sizeof asked;
    // A tooltip finds its tool by this pair, so the tip must be registered with the parent as hwnd
    // and the control's handle as uId.
    asked.hwnd = GetParent(tool);
    asked.uId = reinterpret_cast<UINT_PTR>(tool);
    // An address in the other process: it must not be dereferenced here, only passed to the memory
    // calls and the tooltip.
    asked.lpszText = reinterpret_cast<wchar_t*>(memory.at() + sizeof asked);
    const std::wstring nothing(room, L'\0');
    // Hidden tooltips are included, as a tooltip is normally invisible until the mouse rests on
    // its tool.
    for (HWND tooltip : windows_of(process_.dwProcessId, TOOLTIPS_CLASSW, false)) {
        // Both parts are written anew for each tooltip, so one that does not know the tool leaves
        // zeros, which read back as an empty tip.
        WriteProcessMemory(process_.hProcess, memory.at(), &asked, sizeof asked, nullptr);
        WriteProcessMemory(process_.hProcess, asked.lpszText, nothing.data(),
                           room * sizeof(wchar_t), nullptr);
        // The system does not translate pointers in control messages such as this one, so the
        // structure must already lie in the receiver's memory.
        SendMessageW(tooltip, TTM_GETTEXTW, room, reinterpret_cast<LPARAM>(memory.at()));
        std::wstring tip(room, L'\0');
        ReadProcessMemory(process_.hProcess, asked.lpszText, tip.data(), room * sizeof(wchar_t),
                          nullptr);
        tip.resize(std::wcslen(tip.c_str()));
        if (!tip.empty()) return tip;
    }
    return {};
}

refused_start start_refused(const std::wstring& exe, const std::wstring& arguments) {
    const PROCESS_INFORMATION process = start(exe, arguments, {});
    refused_start seen;
    HWND dialog = nullptr;
    wait_for(
        [&] {
            // Once true it stays true, so a main window seen in one poll counts even if it is gone
            // when the dialog appears.
            seen.window_showed =
                seen.window_showed ||
                !windows_of(process.dwProcessId, win::ids::main_class, true).empty();
            const std::vector<HWND> dialogs = dialogs_of(process.dwProcessId);
            dialog = dialogs.empty() ? nullptr : dialogs.front();
            return dialog != nullptr;
        },
        20s);
    if (dialog) {
        // Both texts are read before OK is posted, because the answer closes the dialog.
        seen.refusal = dialog_text(dialog);
        seen.refusal_title = text_of(dialog);
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    }
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    // Read after the wait, as a process still running reports STILL_ACTIVE instead of its own
    // code.
    GetExitCodeProcess(process.hProcess, &seen.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return seen;
}

std::wstring text_of(HWND window) {
    // Messages rather than GetWindowTextW, which reads no control of another process.
    const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    // The extra character is for the terminator, which WM_GETTEXT counts in the size but not in
    // its result: "abc" needs 4 and returns 3. The final resize also corrects a length reported
    // too large.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const auto copied =
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

void set_text(HWND control, const std::wstring& text) {
    // The system copies WM_SETTEXT's string across processes, so a local pointer works here.
    SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void press(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }

HWND button_labelled(HWND dialog, std::wstring_view label) {
    // Walks direct children only. The label must match exactly, including any & that marks a
    // shortcut key.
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
    // A hidden window counts as gone too, and a null handle is gone at once.
    return wait_for([&] { return !IsWindow(window) || !IsWindowVisible(window); }, timeout);
}

}  // namespace driver
