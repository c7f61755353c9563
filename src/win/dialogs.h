// The window's dialogs: a question with two named buttons, the password asked again, the
// progress of a run, and the notices.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "guarded_run.h"
#include "layout.h"

namespace win {

using reply = words::answer;

// Asks text under title with the buttons go_label, other_label (when not empty) and
// cancel_label. cancel_label is the default (Enter) and Esc answers it too.
reply ask(HWND owner, std::wstring_view title, std::wstring_view text, std::wstring_view go_label,
          std::wstring_view cancel_label, std::wstring_view other_label = {});

// Asks for the password once more in a masked field; nullopt when cancelled.
std::optional<std::wstring> ask_password_again(HWND owner, std::wstring_view title,
                                               std::wstring_view prompt);

enum class notice_kind { information, warning, error };
// A notice centred over owner (the system's own would stand in the middle of the screen).
void notice(HWND owner, std::wstring_view title, std::wstring_view text, notice_kind kind);

// A run's progress: a text, a bar and 取消, owned by the window; hidden until show().
class progress_dialog {
  public:
    progress_dialog(HWND owner, std::wstring_view title, std::wstring_view cancel_label);
    ~progress_dialog();
    progress_dialog(const progress_dialog&) = delete;
    progress_dialog& operator=(const progress_dialog&) = delete;

    HWND handle() const { return dialog_; }
    void show();
    bool visible() const { return IsWindowVisible(dialog_); }
    // fraction in [0, 1].
    void set(std::wstring_view text, double fraction);
    // Whether 取消 was pressed (or the dialog asked to close); the button is then disabled.
    bool cancel_pressed() const { return cancel_pressed_; }

  private:
    static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM w, LPARAM l);

    static constexpr int bar_steps = 1000;

    std::optional<metrics> sizes_;  // outlives the controls, which use its font
    HWND dialog_ = nullptr;
    bool cancel_pressed_ = false;
};

}  // namespace win
