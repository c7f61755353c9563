/*
 * Builds the command line's messages as strings and prints nothing itself. Paths, reasons and
 * details go through shown, which escapes control bytes, before they join a message. failure_text
 * writes a headline, lets add_details append the lines below it, then does the same for each later
 * failure in the chain. progress_text joins counts, sizes and times into a single line, leaving
 * out the rate and the time left while there is nothing useful to say.
 */
#include "texts.h"

#include <cstdio>
#include <optional>

#include "decisions.h"

namespace cli {
namespace {

// The lines after the first: where, which step, and the system's words.
void add_details(std::string& text, const aes::error& failure, const std::filesystem::path& file) {
    if (!file.empty()) text += "\n  file:   " + shown(file);
    // The failure's own path appears only where it differs from the file already named. With an
    // empty file, as for the follow-up failures, it is the one path shown.
    if (!failure.path().empty() && failure.path() != file)
        text += "\n  at:     " + shown(failure.path());
    if (failure.failed_operation() != aes::operation::none)
        text += "\n  step:   " + std::string(aes::name_of(failure.failed_operation()));
    if (!failure.reason().empty()) text += "\n  reason: " + shown(failure.reason());
}

}  // namespace

std::string shown(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The unsigned value matters: where char is signed, 0xe4 would be negative and count as
        // below 0x20. As it is, ESC becomes \x1b, while bytes from 0x80 up pass through, so UTF-8
        // text stays readable.
        if (byte < 0x20 || byte == 0x7f) {
            // Backslash, x, two hex digits and the closing null: five.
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
    // 5 MiB is 5120 after the first division, then 5 with unit 1, giving "5.0 MiB". The second
    // condition keeps the index inside the table.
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
    // For 3723: 3723 / 3600 is 1, 62 % 60 is 2 and 3723 % 60 is 3. Under an hour the minutes need
    // no remainder.
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

std::string failure_text(std::string_view verb, const aes::error& failure,
                         const std::filesystem::path& in_hand) {
    std::string text = "cannot " + std::string(verb) + ": " + aes::name_of(failure.kind());
    add_details(text, failure, in_hand);
    for (const aes::error* then = failure.then(); then; then = then->then()) {
        text += "\nthen, while finishing: " + std::string(aes::name_of(then->kind()));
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
    // Waiting for a full second also keeps the divisor away from zero: 50 MiB after 2 s gives 25
    // MiB/s.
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
