/*
 * Holds the decisions behind a run as functions of plain values: how a typed path is read, whether
 * a password looks wrong, how far a run is and how much a window must grow. Path reading goes from
 * trimming through quotes, file URLs and the home folder to a list of candidates, of which the
 * first that exists wins. The exception to plain values is between_files_gate, whose flags are
 * shared between threads under one lock, letting a run be held or ended between two files.
 */
#include "decisions.h"

#include <algorithm>
#include <cctype>

namespace words {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Cuts both ends in turns until neither gives anything up, so mixed runs of ASCII and ideographic
// spaces go too. The ideographic space takes several bytes in UTF-8, so it is matched as a whole,
// never byte by byte.
std::string_view trimmed(std::string_view text) {
    static constexpr std::string_view ideographic_space = "\u3000";
    for (bool cut = true; cut && !text.empty();) {
        cut = false;
        if (std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos) {
            text.remove_prefix(1);
            cut = true;
        } else if (starts_with(text, ideographic_space)) {
            text.remove_prefix(ideographic_space.size());
            cut = true;
        }
        // The cut at the front may have taken the last character, and back() needs one.
        if (text.empty()) break;
        if (std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos) {
            text.remove_suffix(1);
            cut = true;
        } else if (ends_with(text, ideographic_space)) {
            text.remove_suffix(ideographic_space.size());
            cut = true;
        }
    }
    return text;
}

// Removes one matching pair and the spaces inside it. The size check keeps a lone quote mark from
// serving as both opening and closing.
std::string_view unquoted(std::string_view text) {
    static constexpr std::pair<std::string_view, std::string_view> quotes[] = {
        {"\"", "\""}, {"'", "'"}, {"\u201C", "\u201D"}, {"\u2018", "\u2019"}};
    for (const auto& [open, close] : quotes)
        if (text.size() >= open.size() + close.size() && starts_with(text, open) &&
            ends_with(text, close))
            return trimmed(text.substr(open.size(), text.size() - open.size() - close.size()));
    return text;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local path a file:// URL names, or nullopt for anything else.
std::optional<std::string> from_file_url(std::string_view text) {
    static constexpr std::string_view scheme = "file://";
    if (text.size() < scheme.size()) return std::nullopt;
    for (std::size_t k = 0; k < scheme.size(); ++k)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(text[k]))) != scheme[k])
            return std::nullopt;
    text.remove_prefix(scheme.size());
    if (starts_with(text, "localhost/")) text.remove_prefix(std::string_view("localhost").size());
    if (!starts_with(text, "/")) return std::nullopt;  // another host's file
    std::string decoded;
    for (std::size_t k = 0; k < text.size(); ++k) {
        // %41 becomes 4 * 16 + 1 = 65, the letter A. A % without two hex digits after it is kept
        // as typed.
        if (text[k] == '%' && k + 2 < text.size() && hex_value(text[k + 1]) >= 0 &&
            hex_value(text[k + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(text[k + 1]) * 16 + hex_value(text[k + 2]));
            k += 2;
        } else {
            decoded += text[k];
        }
    }
    // file:///C:/folder names C:/folder on Windows.
    if (decoded.size() >= 3 && decoded[0] == '/' &&
        std::isalpha(static_cast<unsigned char>(decoded[1])) && decoded[2] == ':')
        decoded.erase(0, 1);
    return decoded;
}

}  // namespace

// Wrong only when fewer than half of the checked containers look right: 1 of 4 warns, 2 of 4
// doesn't. With none checked there is no evidence, so the answer is false.
bool password_looks_wrong(const aes::survey& surveyed) {
    const std::uint64_t checked = surveyed.looking_right + surveyed.looking_wrong;
    return checked > 0 && surveyed.looking_right * 2 < checked;
}

bool confirm_password_before(run_kind kind) { return kind == run_kind::encrypt; }

std::uint64_t containers_encrypted_again(const aes::survey& surveyed) {
    return surveyed.containers.size();
}

std::vector<aes::survey::container> storing(const std::vector<aes::survey::container>& containers,
                                            std::string_view stored_name) {
    std::vector<aes::survey::container> found;
    for (const aes::survey::container& box : containers)
        if (box.stored_name == stored_name) found.push_back(box);
    return found;
}

// Lists readings from the most literal to the most interpreted, without duplicates. With home /h/,
// a quoted "~/a" gives the text as typed, then ~/a, then /h/a. The exact text comes first so that
// a file really named with quotes or spaces can still be reached.
std::vector<std::string> path_readings(std::string_view typed, std::string_view home) {
    std::vector<std::string> readings;
    auto add = [&](std::string reading) {
        if (std::find(readings.begin(), readings.end(), reading) == readings.end())
            readings.push_back(std::move(reading));
    };
    add(std::string(typed));
    std::string reading(unquoted(trimmed(typed)));
    add(reading);
    if (std::optional<std::string> local = from_file_url(reading)) add(reading = *local);
    if (!home.empty() &&
        (reading == "~" || starts_with(reading, "~/") || starts_with(reading, "~\\"))) {
        std::string expanded(home);
        if (reading.size() > 1) {
            // The rest of the reading brings its own separator, so one at the end of home is
            // dropped.
            if (ends_with(expanded, "/") || ends_with(expanded, "\\")) expanded.pop_back();
            expanded += reading.substr(1);
        }
        add(expanded);
    }
    return readings;
}

// When no reading exists, the typed text comes back unchanged.
std::string forgiving_path(std::string_view typed, std::string_view home,
                           const std::function<bool(const std::string&)>& exists) {
    for (const std::string& reading : path_readings(typed, home))
        if (exists(reading)) return reading;
    return std::string(typed);
}

// Files weigh the same whatever their size, and the one in hand adds its share of bytes: 1 of 4
// done and 50 of 100 bytes gives 1.5 / 4 = 0.375. An empty file adds nothing until it counts as
// done.
double progress_fraction(std::uint64_t files_done, std::uint64_t files_total,
                         std::uint64_t bytes_in_file, std::uint64_t file_size) {
    if (files_total == 0) return 0;
    double done = static_cast<double>(files_done);
    if (file_size > 0)
        done += static_cast<double>(std::min(bytes_in_file, file_size)) /
                static_cast<double>(file_size);
    return std::clamp(done / static_cast<double>(files_total), 0.0, 1.0);
}

// Averages the shares of files and bytes, then assumes the same pace for the rest. After 10
// seconds with 2 of 4 files and 100 of 1000 bytes, the average is 0.3 and 10 * 0.7 / 0.3 rounds to
// 23. There is no estimate in the first second or before any progress, which also avoids dividing
// by zero.
std::optional<std::uint64_t> seconds_left(const run_so_far& so_far) {
    if (so_far.seconds < 1) return std::nullopt;
    double shares = 0;
    int counted = 0;
    if (so_far.files_total > 0) {
        shares += std::min(
            1.0, static_cast<double>(so_far.files_done) / static_cast<double>(so_far.files_total));
        ++counted;
    }
    if (so_far.bytes_total > 0) {
        shares += std::min(
            1.0, static_cast<double>(so_far.bytes_done) / static_cast<double>(so_far.bytes_total));
        ++counted;
    }
    if (counted == 0) return std::nullopt;
    const double done = shares / counted;
    if (done <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(so_far.seconds * (1 - done) / done + 0.5);
}

std::string utf8_of(const std::filesystem::path& path) { return aes::shown_utf8(path); }

std::filesystem::path path_of(std::string_view utf8) {
    // Where paths are made of char the bytes pass through as they are. On Windows a char string
    // would be read in the system's code page, so char8_t marks it as UTF-8.
    if constexpr (sizeof(std::filesystem::path::value_type) == 1) {
        return std::filesystem::path(std::string(utf8));
    } else {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    }
}

at_stake encryption_at_stake(const aes::survey& surveyed, containers_met containers) {
    at_stake stake{surveyed.files, surveyed.bytes};
    if (containers == containers_met::left_out)
        for (const aes::survey::container& box : surveyed.containers) {
            // The counts are unsigned, so each subtraction is capped to stop at zero instead of
            // wrapping round.
            stake.files -= std::min<std::uint64_t>(stake.files, 1);
            stake.bytes -= std::min(stake.bytes, box.size);
        }
    return stake;
}

void between_files_gate::file_started() {
    const std::lock_guard hold(lock_);
    in_file_ = true;
}

void between_files_gate::file_finished() {
    const std::lock_guard hold(lock_);
    in_file_ = false;
}

// Called from the run, this can block. Inside a file only the stop source counts, so holding the
// gate or asking to stop after the file doesn't interrupt it. Between files it waits while the
// gate is held, until release(), stop_after_file() or the stop source ends the wait.
bool between_files_gate::stop_requested() {
    std::unique_lock hold(lock_);
    if (stop_.stop_requested()) return true;
    if (in_file_) return false;
    // Other threads see this set only while the wait has given up the lock.
    waiting_ = true;
    changed_.wait(hold, stop_, [this] { return !held_ || stop_at_gap_; });
    waiting_ = false;
    return stop_at_gap_ || stop_.stop_requested();
}

void between_files_gate::hold() {
    const std::lock_guard hold(lock_);
    held_ = true;
}

void between_files_gate::release() {
    {
        // The lock is let go before notifying, so the woken thread needn't wait for it.
        const std::lock_guard hold(lock_);
        held_ = false;
    }
    changed_.notify_all();
}

void between_files_gate::stop_after_file() {
    {
        const std::lock_guard hold(lock_);
        stop_at_gap_ = true;
    }
    changed_.notify_all();
}

bool between_files_gate::waiting() const {
    const std::lock_guard hold(lock_);
    return waiting_;
}

double layout_scale(const window_needs& needs) {
    // The layout's rooms, from the places: labels at x 10 before the fields at 149 and 150; rows
    // at y 10, 30 (40 for the password field) and the buttons at 70 and 120, 100 apart across.
    constexpr double gap = 4;
    // Each entry is the room needed over the room the layout gives at scale 1. A path label 164
    // wide needs 168 / 140 = 1.2.
    const double wanted[] = {
        (needs.path_label_width + gap) / 140,      // l1 from 10 to e1 at 150
        (needs.password_label_width + gap) / 139,  // l2 from 10 to e2 at 149
        needs.label_height / 20,                   // l1 at 10 above l2 at 30
        (needs.field_height + gap) / 30,           // e1 at 10 above e2 at 40; e2 above b1 at 70
        (needs.button_width + gap) / 100,          // b1 at 50 beside b2 at 150
        (needs.button_height + gap) / 50,          // b1 at 70 above b3 at 120
        (needs.button_width + gap) / 160,          // b2 at 150 within the width of 310
    };
    // The tightest place sets the scale for the whole layout, which never shrinks below 1.
    return std::max(1.0, *std::max_element(std::begin(wanted), std::end(wanted)));
}

}  // namespace words
