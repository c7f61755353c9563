// What the window and its dialogs are known by, to the program and to the test driver alike.
#pragma once

namespace win::ids {

inline constexpr wchar_t main_class[] = L"pklock.window";

// The main window's controls.
inline constexpr int path = 101;
inline constexpr int password = 102;
// The eye inside the password field, a child of the field: shows or masks the password.
inline constexpr int show_password = 103;
inline constexpr int choose_folder = 201;
inline constexpr int choose_file = 202;
inline constexpr int encrypt = 203;
inline constexpr int decrypt = 204;

// The dialogs' controls. The text of a question or a notice is in the control MessageBoxW
// gives its own text, so one lookup reads either.
inline constexpr int dialog_text = 0xFFFF;
inline constexpr int confirm_password = 301;
inline constexpr int progress_bar = 302;
// A question's third answer, between its go (IDOK) and its cancel (IDCANCEL).
inline constexpr int other_answer = 303;

}  // namespace win::ids
