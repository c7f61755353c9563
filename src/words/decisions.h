// What every face decides the same way, before and after a run. No toolkit; texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// Passwords the engine takes: 1 to 32 bytes of UTF-8.
enum class password_problem { none, empty, too_long };
password_problem check_password(std::string_view utf8);

// Encrypting asks for the password a second time: a typo there locks the files under a password
// nobody knows. Decrypting does not: the survey's warning guards a wrong one there.
bool confirm_password_before(run_kind kind);

// How many containers an encryption of the path surveyed would encrypt again (each then needs
// two decryptions); a face warns when this is not zero.
std::uint64_t containers_encrypted_again(const aes::survey& surveyed);

// The containers directly in folder (not below it), read as a survey reads them: stored name,
// size and, under key, whether they look right. What can't be read is left out.
std::vector<aes::survey::container> containers_in(const std::filesystem::path& folder,
                                                  std::optional<std::string_view> key = {});

// Of containers, those that store the name stored_name (UTF-8): where a file went that the path
// field still names after it was encrypted.
std::vector<aes::survey::container> storing(const std::vector<aes::survey::container>& containers,
                                            std::string_view stored_name);

// A survey of just these containers, as survey_of would count them; for a decryption of some
// containers picked from a folder.
aes::survey survey_of_containers(const std::vector<aes::survey::container>& containers);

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

// A passed-over report lists this many entries, then says how many more there were.
inline constexpr std::size_t passed_over_listed = 10;

// Paths between the engine and the words: UTF-8 both ways (a lone surrogate in a Windows name
// becomes U+FFFD for display).
std::string utf8_of(const std::filesystem::path& path);
std::filesystem::path path_of(std::string_view utf8);

}  // namespace words
