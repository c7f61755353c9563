// What every face decides the same way, before and after a run. No toolkit; texts are UTF-8.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "aes.h"

namespace words {

enum class run_kind { encrypt, decrypt };

// Whether a decryption under the key surveyed should be confirmed first. Under the right key a
// file whose length was not a multiple of 16 ends in spaces, so on ordinary files nearly all
// containers look right; under a wrong key one in 256 does. Fewer than half looking right is
// the sign of a wrong key; containers with an empty payload tell nothing and are not counted.
bool password_looks_wrong(const aes::survey& surveyed);

// Passwords the engine takes, as it decides them (1 to 32 bytes of UTF-8).
using aes::check_password;
using aes::password_problem;

// Encrypting asks for the password a second time: a typo there locks the files under a password
// nobody knows. Decrypting does not: the survey's warning guards a wrong one there.
bool confirm_password_before(run_kind kind);

// How many containers an encryption of the path surveyed would encrypt again (each then needs
// two decryptions); a face warns when this is not zero.
std::uint64_t containers_encrypted_again(const aes::survey& surveyed);

// The containers directly in folder, as the engine reads them.
using aes::containers_in;

// Of containers, those that store the name stored_name (UTF-8): where a file went that the path
// field still names after it was encrypted.
std::vector<aes::survey::container> storing(const std::vector<aes::survey::container>& containers,
                                            std::string_view stored_name);

// A survey of just these containers, as the engine counts them.
using aes::survey_of_containers;

// The ways a typed path may be meant, most literal first: as typed; without surrounding white
// space (ASCII or the ideographic space); without one pair of surrounding quotes ("…", '…',
// “…”); a file:// URL decoded to its path; a leading ~ expanded to home. Each reading builds on
// the one before; repeats are left out.
std::vector<std::string> path_readings(std::string_view typed, std::string_view home);

// The first reading of typed that exists, or typed itself when none does.
std::string forgiving_path(std::string_view typed, std::string_view home,
                           const std::function<bool(const std::string&)>& exists);

// How far a run is, from 0 to 1: whole files done of the survey's total, and the bytes read of
// the file in hand. Never past 1 when files appeared after the survey.
double progress_fraction(std::uint64_t files_done, std::uint64_t files_total,
                         std::uint64_t bytes_in_file, std::uint64_t file_size);

// What a run has done so far, for the estimate of the time left.
struct run_so_far {
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0;  // of finished files and the one in hand
    std::uint64_t bytes_total = 0;
    double seconds = 0;  // since the run started
};

// Seconds left, or nullopt while too little is known (the first second, nothing done yet).
// Each file costs a fixed part (creating, flushing, deleting) and a part by size, so the
// estimate follows the mean of the files' share and the bytes' share done.
std::optional<std::uint64_t> seconds_left(const run_so_far& so_far);

// How an encryption meets the containers already in its path: encrypt only the other files, or
// the containers too (each then needs two decryptions).
enum class containers_met { left_out, encrypted_again };

// The files and bytes an encryption of the path surveyed will encrypt.
struct at_stake {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};
at_stake encryption_at_stake(const aes::survey& surveyed, containers_met containers);

// Holds a run between two files while a face asks whether to stop it. The engine asks
// stop_requested before each file and between the chunks of one: inside a file the gate answers
// at once, so the file in hand is finished; between files it waits while held. A stop through
// the token ends the run at once, inside a file or not; stop_after_file ends it at the next gap
// between files.
class between_files_gate {
  public:
    explicit between_files_gate(std::stop_token stop) : stop_(std::move(stop)) {}

    // From the engine's thread, through the face's observer.
    void file_started();
    void file_finished();
    bool stop_requested();

    // From the face's thread.
    void hold();
    void release();
    void stop_after_file();
    // Whether the run is waiting at the gate now.
    bool waiting() const;

  private:
    std::stop_token stop_;
    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    bool in_file_ = false;
    bool held_ = false;
    bool stop_at_gap_ = false;
    bool waiting_ = false;
};

// What the window's widgets need, in the window's own pixels (96 DPI ones on Windows): the
// labels' texts, a field and a button at the font in use.
struct window_needs {
    double path_label_width = 0;
    double password_label_width = 0;
    double label_height = 0;
    double field_height = 0;
    double button_width = 0;
    double button_height = 0;
};
// How much the window's fixed layout (310 × 170 with its places and field widths) grows so that
// each widget fits its room without touching the next: 1 for the fonts it was drawn for, more
// for a larger font, as it grows with the screen's DPI.
double layout_scale(const window_needs& needs);

// A passed-over report lists this many entries, then says how many more there were.
inline constexpr std::size_t passed_over_listed = 10;

// Paths between the engine and the words: UTF-8 both ways (a lone surrogate in a Windows name
// becomes U+FFFD for display).
std::string utf8_of(const std::filesystem::path& path);
std::filesystem::path path_of(std::string_view utf8);

}  // namespace words
