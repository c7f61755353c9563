// Building aes::error from a failed system call.
#pragma once

#include <filesystem>
#include <string_view>

#include "aes.h"

namespace aes {

// errno (POSIX, and the C runtime's on Windows) to the engine's kind of failure.
errc kind_of_errno(int errnum);

// The system's words for operation failing on p with errnum.
[[noreturn]] void throw_errno(operation failed, const std::filesystem::path& p, int errnum);

}  // namespace aes
