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

// The English words for a kind of failure and for a failed step ("" for operation::none): what()
// is made of them, a Windows failure's reason starts with the step's, and the command line says
// them as they are.
const char* name_of(errc kind);
const char* name_of(operation what);

}  // namespace aes
