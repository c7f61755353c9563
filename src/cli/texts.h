// What the command line says, in English: failures, entries passed over, sizes and times.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "aes.h"

namespace cli {

// A name as the terminal may show it: control bytes (a stored name may hold any) become \xNN,
// so that no name can move the cursor or rewrite the screen.
std::string shown(std::string_view bytes);
std::string shown(const std::filesystem::path& path);
inline std::string shown(const std::string& bytes) { return shown(std::string_view(bytes)); }

// 1536 -> "1.5 KiB"; below 1 KiB in bytes.
std::string size_text(std::uint64_t bytes);
// 65 s -> "1:05"; 3723 s -> "1:02:03".
std::string duration_text(std::chrono::seconds span);

// Why a run stopped: what went wrong, the file, the step that failed, the system's reason and
// a second failure met while finishing, one item a line. verb is "encrypt" or "decrypt"; in_hand
// is the file the run was handling (empty before the first).
std::string failure_text(std::string_view verb, const aes::error& failure,
                         const std::filesystem::path& in_hand);

// "PATH: a link to a folder, not followed".
std::string passed_over_text(const aes::passed_over& entry);

}  // namespace cli

namespace cli {

// How far a run has got, or how far it is to go.
struct amount {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// "Encrypting 12/340 files, 1.2 GiB of 3.4 GiB, 85 MiB/s, about 0:27 left". The rate shows
// after a second, the time left once something is done.
std::string progress_text(std::string_view verb_ing, amount done, amount expected,
                          std::chrono::steady_clock::duration elapsed);

}  // namespace cli
