// Building aes::error from a failed system call.
#pragma once

#include <filesystem>
#include <string_view>

#include "aes.h"

namespace aes {

// errno (POSIX, and the C runtime's on Windows) to the engine's kind of failure.
errc kind_of_errno(int errnum);

[[noreturn]] void throw_errno(std::string_view operation, const std::filesystem::path& p,
                              int errnum);

}  // namespace aes
