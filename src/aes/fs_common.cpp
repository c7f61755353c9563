// What both platforms' file layers share: quiet clean-up, numbered names, the fault hook.
#include "fs_common.h"

#include <mutex>
#include <utility>

#include "aes.h"
#include "error.h"

namespace aes::fs {
namespace {

fault_hook installed_hook;
hook_calls installed_calls = hook_calls::one_at_a_time;
std::mutex hook_lock;

// Whether c continues the character before it: a UTF-8 continuation byte, or the low half of a
// UTF-16 surrogate pair.
[[maybe_unused]] bool continues_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
[[maybe_unused]] bool continues_character(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

thread_local const serving* serving::active_ = nullptr;

void set_fault_hook(fault_hook hook, hook_calls calls) {
    installed_hook = std::move(hook);
    installed_calls = calls;
    forget_placing_ways();
}

int fault_of(operation what, const path& target, const path* from, const char* system_call) {
    if (!installed_hook) return 0;
    const call asked{what, target, from, system_call, serving::now()};
    if (installed_calls == hook_calls::as_they_come) return installed_hook(asked);
    const std::lock_guard hold(hook_lock);
    return installed_hook(asked);
}

void remove_quietly(const folder& in, const path& name) noexcept {
    try {
        fs::remove(in, name);
    } catch (const error&) {
    }
}

path numbered(const path& name, unsigned n) {
    if (n == 0) return name;
    using string = path::string_type;
    const path suffix = " (" + std::to_string(n) + ")";
    string stem = name.stem().native();
    string extension = name.extension().native();
    // Cuts text to at most keep units, on a character boundary.
    const auto cut = [](string& text, std::size_t keep) {
        if (text.size() <= keep) return;
        while (keep > 0 && continues_character(text[keep])) --keep;
        text.resize(keep);
    };
    const std::size_t fixed = suffix.native().size() + extension.size();
    if (stem.size() + fixed <= max_name_units) {
    } else if (fixed < max_name_units) {
        cut(stem, max_name_units - fixed);
    } else {
        // The extension alone leaves no room for the number: it gives way, the stem kept.
        cut(extension, max_name_units - suffix.native().size() - stem.size());
    }
    return path(stem + suffix.native() + extension);
}

}  // namespace aes::fs

namespace aes {

std::optional<std::filesystem::path> host_name(std::string_view stored_name) {
    fs::path host;
    if (fs::check_stored_name(stored_name, host) != fs::name_check::ok) return std::nullopt;
    return host;
}

}  // namespace aes
