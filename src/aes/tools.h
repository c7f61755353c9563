// What tools, tests and fuzzers use beside the runs, which stream instead: a container as a whole
// record, the padding, a drawn container name, a scrub dummy's contents.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace aes {

// The record a container holds.
struct encodelist {
    std::string encodefilename;  // the source's own name, UTF-8 (see the README on odd names)
    std::string encodetext;      // the payload: whole 16-byte AES blocks
};

// text followed by 0 to 15 spaces, to a multiple of 16 bytes.
std::string padding(std::string_view text);

// A fresh container name: eight distinct random lowercase letters and ".pk".
std::string pkname();

// What a scrub's dummies hold: 31 bytes.
inline constexpr std::string_view scrub_pattern = "0000000000000000000000000000000";

// Whole-record access.
// Writes record as the container folder/name; never replaces an existing file.
void savepk(const std::filesystem::path& folder, const std::string& name, const encodelist& record);
// Reads a container whole; throws errc::not_a_container for anything malformed.
encodelist loadpk(const std::filesystem::path& path);

}  // namespace aes
