// The container's byte layout: a head that holds the stored name and the payload's length,
// the payload, and a fixed four-byte tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "aes.h"
#include "fs.h"

namespace aes::container {

inline constexpr std::uint64_t max_payload = 0xFFFFFFFF;
// No file system takes a name anywhere near this long; a longer one only makes a file hostile.
inline constexpr std::uint32_t max_stored_name = 64 * 1024;
inline constexpr std::string_view tail{"\x71\x04\x75\x2E", 4};

// Whether a folder's decryption takes the file named name for a container: "pk" anywhere in it.
inline bool passes_name_test(const fs::path& name) {
    static const fs::path::string_type pk = fs::path("pk").native();
    return name.native().find(pk) != fs::path::string_type::npos;
}

// Whether name has the shape of a name the engine draws for a container (pkname): eight
// lowercase letters and ".pk". Only such a name can be a placement's leftover claim.
inline bool has_drawn_shape(const fs::path& name) {
    const fs::path::string_type& text = name.native();
    if (text.size() != 11 || text.compare(8, 3, fs::path(".pk").native()) != 0) return false;
    for (std::size_t k = 0; k < 8; ++k)
        if (text[k] < 'a' || text[k] > 'z') return false;
    return true;
}

// Everything before the payload. payload_size must not exceed max_payload.
std::string head(std::string_view stored_name, std::uint64_t payload_size);

struct layout {
    std::string stored_name;  // valid UTF-8, lone surrogates allowed
    std::uint64_t payload_offset = 0;
    std::uint32_t payload_size = 0;
};

// The bytes a container is read from: an open file in the runs, memory in tests and the fuzzer.
class byte_source {
  public:
    virtual ~byte_source() = default;
    // Reads up to size bytes at offset; fewer only at the end.
    virtual std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size) = 0;
    virtual std::uint64_t size() const = 0;
};

// A container held in memory; the bytes must outlive it.
class memory_source final : public byte_source {
  public:
    explicit memory_source(std::string_view bytes) : bytes_(bytes) {}
    std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size) override;
    std::uint64_t size() const override { return bytes_.size(); }

  private:
    std::string_view bytes_;
};

// Checks every fixed byte, every length against the source's size and the tail, before anything
// is allocated beyond the name; throws errc::not_a_container naming where otherwise.
layout read_layout(byte_source& bytes, const fs::path& where);
// The same on an open file, named by its own path.
layout read_layout(fs::file& box);

// The host's name for a container's stored name; throws errc::unsafe_stored_name or
// errc::name_too_long, naming the container, when it names no single file of its folder.
fs::path name_to_restore(const std::string& stored, const fs::path& container_path);

// Reads box's head as decryption takes it: well formed, with a stored name it may restore.
// Throws as read_layout and name_to_restore do.
layout read_restorable(fs::file& box);

// Why a folder's decryption passes over a file it took for a container by its name, when
// failure, met while opening and reading its head, says it is not one, may not be read, or
// stores a refused name; nullopt for a failure that ends the run.
std::optional<passed_over::why> passed_over_as(const error& failure, const fs::path& file);

}  // namespace aes::container
