#include <string>

#include "aes.h"
#include "cipher.h"

namespace aes {
namespace {

// The key lengths the runs use: AES-192 never arises, as 17 to 24 bytes pad to 32.
bool is_aes_key_size(std::size_t size) { return size == 16 || size == 32; }

}  // namespace

password_problem check_password(std::string_view password) {
    if (password.empty()) return password_problem::empty;
    // The key is the password padded with spaces to whole blocks.
    const std::size_t key_size = (password.size() + block_size - 1) / block_size * block_size;
    return is_aes_key_size(key_size) ? password_problem::none : password_problem::too_long;
}

void require_aes_key_size(std::string_view key) {
    if (!is_aes_key_size(key.size()))
        throw error(errc::password_refused, {},
                    "AES takes a 16- or 32-byte key; the password padded with spaces makes " +
                        std::to_string(key.size()));
}

}  // namespace aes
