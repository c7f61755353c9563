// The system's file-open dialog, for a file or for a folder.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace win {

// The path chosen, or nullopt when the dialog was cancelled or could not be shown.
std::optional<std::wstring> choose_file(HWND owner, const std::wstring& title);
std::optional<std::wstring> choose_folder(HWND owner, const std::wstring& title);

}  // namespace win
