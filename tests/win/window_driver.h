// Drives pklock.exe from another process through window messages, as a person would with the
// mouse and keyboard: finds its window and dialogs, sets fields, clicks buttons, reads texts.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>

namespace driver {

using namespace std::chrono_literals;

// The program under test, started on construction and closed on destruction.
class program {
  public:
    // arguments: the command line after the program's name; folder: the working folder.
    explicit program(const std::wstring& exe, const std::wstring& arguments = {},
                     const std::wstring& folder = {});
    ~program();
    program(const program&) = delete;
    program& operator=(const program&) = delete;

    HWND window() const { return window_; }
    HWND control(int id) const { return GetDlgItem(window_, id); }
    DWORD process_id() const { return process_.dwProcessId; }

    // A visible dialog of the program titled title, once it appears; null after timeout.
    HWND wait_for_dialog(std::wstring_view title, std::chrono::milliseconds timeout = 20s) const;
    // Whether any dialog of the program is showing.
    bool dialog_showing() const;
    // The control of the program that has the keyboard focus, or null.
    HWND focused() const;
    // Whether the program has ended, waiting up to timeout for it.
    bool ended(std::chrono::milliseconds timeout = 30s) const;
    // The tip the program's tooltips show for tool, or an empty text; read through the
    // program's memory, as a tooltip control answers only there.
    std::wstring tooltip_of(HWND tool) const;

  private:
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

// A start of the program that refuses its command line: the refusal it showed (or an empty
// text), after answering it with OK, whether its main window ever showed, and how the
// process ended.
struct refused_start {
    std::wstring refusal;
    std::wstring refusal_title;
    bool window_showed = false;
    DWORD exit_code = STILL_ACTIVE;
};
refused_start start_refused(const std::wstring& exe, const std::wstring& arguments);

std::wstring text_of(HWND window);
void set_text(HWND control, const std::wstring& text);
// Posted, not sent: a click may open a modal dialog, which this process must then answer.
void click(HWND button);
// Sent: returns once the click is handled; for a button that opens nothing.
void press(HWND button);
// The button of dialog labelled label, or null.
HWND button_labelled(HWND dialog, std::wstring_view label);
// The text of a question or a notice.
std::wstring dialog_text(HWND dialog);
// Waits until window is gone; false after timeout.
bool wait_until_gone(HWND window, std::chrono::milliseconds timeout = 60s);

// The shared words (UTF-8) as the window shows them.
inline std::wstring wide(std::string_view utf8) {
    std::wstring text(utf8.size(), L'\0');
    text.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                            static_cast<int>(text.size()))));
    return text;
}

}  // namespace driver
