#include "texts.h"

#include <cstdio>
#include <optional>

#include "decisions.h"

namespace cli {
namespace {

const char* words_of(aes::errc kind) {
    using aes::errc;
    switch (kind) {
        case errc::password_refused:
            return "the password is refused: it must be 1 to 32 bytes in UTF-8";
        case errc::nothing_at_path:
            return "there is no file or folder there";
        case errc::not_a_container:
            return "not an encrypted file (.pk container), or a damaged one";
        case errc::unsafe_stored_name:
            return "the name stored in the container leads outside its folder; not restored";
        case errc::name_too_long:
            return "a name is too long for the file system";
        case errc::not_a_regular_file:
            return "not a regular file (a device, FIFO or socket)";
        case errc::no_access:
            return "permission denied";
        case errc::read_only:
            return "the file system is read-only";
        case errc::in_use:
            return "in use by another program";
        case errc::not_supported:
            return "the file system does not support this";
        case errc::disk_full:
            return "the disk is full";
        case errc::file_too_large:
            return "the file is too large: a container holds at most 4 GiB";
        case errc::name_clash:
            return "no free name was found";
        case errc::changed_while_read:
            return "another program changed the file while it was read; try again later";
        case errc::cancelled:
            return "stopped";
        case errc::io_error:
            return "input/output error";
    }
    return "failure";
}

const char* step_of(aes::operation step) {
    using aes::operation;
    switch (step) {
        case operation::none:
            return nullptr;
        case operation::open:
            return "opening the file";
        case operation::read:
            return "reading";
        case operation::create:
            return "creating a file";
        case operation::write:
            return "writing";
        case operation::flush:
            return "flushing the file to disk";
        case operation::set_attributes:
            return "setting the file's attributes";
        case operation::move:
            return "renaming the written file into place";
        case operation::remove:
            return "deleting";
        case operation::inspect:
            return "inspecting the file (stat)";
        case operation::open_folder:
            return "opening the folder";
        case operation::list_folder:
            return "listing the folder";
        case operation::flush_folder:
            return "flushing the folder to disk";
    }
    return nullptr;
}

// The lines after the first: where, which step, and the system's words.
void add_details(std::string& text, const aes::error& failure, const std::filesystem::path& file) {
    if (!file.empty()) text += "\n  file:   " + shown(file);
    if (!failure.path().empty() && failure.path() != file)
        text += "\n  at:     " + shown(failure.path());
    if (const char* step = step_of(failure.failed_operation()))
        text += "\n  step:   " + std::string(step);
    if (!failure.reason().empty()) text += "\n  reason: " + shown(failure.reason());
}

}  // namespace

std::string shown(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    return text;
}

std::string shown(const std::filesystem::path& path) {
    return shown(std::string_view(path.native()));
}

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

std::string duration_text(std::chrono::seconds span) {
    const long long total = span.count() < 0 ? 0 : span.count();
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

std::string failure_text(std::string_view verb, const aes::error& failure,
                         const std::filesystem::path& in_hand) {
    std::string text = "cannot " + std::string(verb) + ": " + words_of(failure.kind());
    add_details(text, failure, in_hand);
    for (const aes::error* then = failure.then(); then; then = then->then()) {
        text += "\nthen, while finishing: " + std::string(words_of(then->kind()));
        add_details(text, *then, {});
    }
    return text;
}

std::string passed_over_text(const aes::passed_over& entry) {
    std::string text = shown(entry.entry) + ": ";
    switch (entry.reason) {
        case aes::passed_over::why::link_to_folder:
            text += "a link to a folder, not followed";
            break;
        case aes::passed_over::why::special_file:
            text += "a FIFO, socket or device";
            break;
        case aes::passed_over::why::unlistable_folder:
            text += "a folder that could not be listed";
            break;
        case aes::passed_over::why::link_leads_nowhere:
            text += "a link whose target is gone or is not a regular file";
            break;
        case aes::passed_over::why::not_a_container:
            text += "not a container, or damaged";
            break;
        case aes::passed_over::why::unreadable_container:
            text += "a container that may not be read";
            break;
        case aes::passed_over::why::refused_stored_name:
            text += "a container whose stored name is refused";
            break;
    }
    if (!entry.detail.empty()) text += " (" + shown(entry.detail) + ")";
    return text;
}

}  // namespace cli

namespace cli {

std::string progress_text(std::string_view verb_ing, amount done, amount expected,
                          std::chrono::steady_clock::duration elapsed) {
    using std::chrono::duration;
    std::string text = std::string(verb_ing) + " " + std::to_string(done.files) + "/" +
                       std::to_string(expected.files) + " files, " + size_text(done.bytes) +
                       " of " + size_text(expected.bytes);
    const double seconds = duration<double>(elapsed).count();
    if (seconds >= 1)
        text += ", " + size_text(static_cast<std::uint64_t>(done.bytes / seconds)) + "/s";
    // The windows' estimate; none once it comes to nothing left.
    const std::optional<std::uint64_t> left =
        words::seconds_left({done.files, expected.files, done.bytes, expected.bytes, seconds});
    if (left && *left > 0)
        text += ", about " + duration_text(std::chrono::seconds(static_cast<long long>(*left))) +
                " left";
    return text;
}

}  // namespace cli
