#include <string>

#include "aes.h"
#include "cipher.h"

namespace aes {

void require_aes_key_size(std::string_view key) {
    if (key.size() != 16 && key.size() != 32)
        throw error(errc::password_refused, {},
                    "AES takes a 16- or 32-byte key; the password padded with spaces makes " +
                        std::to_string(key.size()));
}

}  // namespace aes
