// The system's file-open dialog, for a file or for a folder.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace win {

// The path chosen, or nullopt when the dialog was cancelled or could not be shown. The dialog
// opens where pointed names: at the folder it names, or at the folder of the file it names (there
// or not); where the system chooses when it names neither.
std::optional<std::wstring> choose_file(HWND owner, const std::wstring& title,
                                        const std::wstring& pointed);
std::optional<std::wstring> choose_folder(HWND owner, const std::wstring& title,
                                          const std::wstring& pointed);

}  // namespace win
