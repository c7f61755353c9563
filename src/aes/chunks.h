// The one loop both directions stream a file through: read a chunk, complete it with spaces to
// whole blocks, encipher or decipher it in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher.h"
#include "fs.h"

namespace aes {

// Files stream through a buffer of this size, whatever their own size.
inline constexpr std::size_t chunk_size = std::size_t{1} << 20;

inline std::uint64_t whole_blocks(std::uint64_t size) {
    return (size + block_size - 1) / block_size * block_size;
}

// The bytes [start, start + size) of a file, a chunk at a time. Spaces complete the last chunk of
// a source, and a ragged payload another writer left in a container.
class chunks {
  public:
    enum class way { encipher, decipher };
    // Failures name file; shrank is the reason given when the file holds fewer bytes than that.
    // from, cipher and file outlive this: it streams one file inside one loop.
    chunks(fs::file& from, std::uint64_t start, std::uint64_t size, ecb_cipher& cipher, way how,
           const fs::path& file, const char* shrank)
        : from_(from),
          start_(start),
          size_(size),
          cipher_(cipher),
          way_(how),
          file_(file),
          shrank_(shrank) {}

    bool more() const { return done_ < size_; }
    // Bytes read so far.
    std::uint64_t done() const { return done_; }
    // Reads the next chunk into out, which has room for chunk_size bytes, and enciphers or
    // deciphers it there; returns the bytes it holds now, whole blocks.
    std::size_t next(char* out);

  private:
    fs::file& from_;
    std::uint64_t start_;
    std::uint64_t size_;
    ecb_cipher& cipher_;
    way way_;
    const fs::path& file_;
    const char* shrank_;
    std::uint64_t done_ = 0;
};

}  // namespace aes
