// Texts between the window's UTF-16 and the UTF-8 the engine and the words use.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace win {

// UTF-8 to UTF-16; a malformed byte becomes U+FFFD (the texts shown are the program's own).
std::wstring widen(std::string_view utf8);

// UTF-16 to UTF-8 exactly; nullopt when the text holds a lone surrogate, which UTF-8 can't carry
// (a password must reach the engine byte for byte or not at all).
std::optional<std::string> to_utf8(std::wstring_view text);

// UTF-16 to UTF-8 for showing: a lone surrogate becomes U+FFFD.
std::string to_utf8_shown(std::wstring_view text);

// A control's whole text.
std::wstring text_of(HWND control);

}  // namespace win
