// The container's byte layout: a head that holds the stored name and the payload's length,
// the payload, and a fixed four-byte tail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fs.h"

namespace aes::container {

inline constexpr std::uint64_t max_payload = 0xFFFFFFFF;
// No file system takes a name anywhere near this long; a longer one only makes a file hostile.
inline constexpr std::uint32_t max_stored_name = 64 * 1024;
inline constexpr std::string_view tail{"\x71\x04\x75\x2E", 4};

// Everything before the payload. payload_size must not exceed max_payload.
std::string head(std::string_view stored_name, std::uint64_t payload_size);

struct layout {
    std::string stored_name;  // valid UTF-8, lone surrogates allowed
    std::uint64_t payload_offset;
    std::uint32_t payload_size;
};

// Checks every fixed byte, every length against the file's size and the tail, before anything
// is allocated beyond the name; throws errc::not_a_container otherwise.
layout read_layout(fs::file& box);

}  // namespace aes::container
