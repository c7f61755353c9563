// What both platforms' file layers share: the fault hook.
#include "fs_common.h"

#include "aes.h"
#include "error.h"

namespace aes::fs {
namespace {
fault_hook installed_hook;
}

void set_fault_hook(fault_hook hook) { installed_hook = std::move(hook); }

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
