// What both platforms' file layers share: the file handle's ownership, quiet clean-up, the fault
// hook.
#include "fs_common.h"

#include <utility>

#include "aes.h"
#include "error.h"

namespace aes::fs {
namespace {
fault_hook installed_hook;
}

void set_fault_hook(fault_hook hook) { installed_hook = std::move(hook); }

// Ownership of the handle; closing it is each platform's own.
file::~file() { close(); }

file::file(file&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      size_(other.size_),
      path_(std::move(other.path_)) {}

file& file::operator=(file&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
        path_ = std::move(other.path_);
    }
    return *this;
}

void remove_quietly(const path& p) noexcept {
    try {
        fs::remove(p);
    } catch (const error&) {
    }
}

void fault_point(std::string_view operation, const path& p) {
    if (!installed_hook) return;
    if (int errnum = installed_hook(operation, p)) throw_errno(operation, p, errnum);
}

}  // namespace aes::fs
