/*
 * Turns one stretch of a file into enciphered or deciphered blocks, one buffer per call.
 */
#include "chunks.h"

#include <algorithm>
#include <cstring>

#include "aes.h"

namespace aes {

std::size_t chunks::next(char* out) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, size_ - done_));
    if (from_.read_at(start_ + done_, out, want) != want)
        throw error(errc::changed_while_read, file_, shrank_);
    // Counts bytes read, not the spaces added: a last chunk of 17 bytes adds 17 here but returns
    // 32.
    done_ += want;
    const std::size_t blocks = static_cast<std::size_t>(whole_blocks(want));
    std::memset(out + want, ' ', blocks - want);
    if (way_ == way::encipher)
        cipher_.encrypt(out, blocks);
    else
        cipher_.decrypt(out, blocks);
    return blocks;
}

}  // namespace aes
