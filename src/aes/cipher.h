// AES in ECB mode, keyed once per run. One backend per platform: cipher_openssl.cpp,
// cipher_cng.cpp; what they share is in cipher_common.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace aes {

inline constexpr std::size_t block_size = 16;

// Throws errc::password_refused unless key is 16 or 32 bytes; each backend asks before keying.
void require_aes_key_size(std::string_view key);

class ecb_cipher {
  public:
    // key must be 16 or 32 bytes (AES-128 or AES-256); anything else throws errc::password_refused.
    explicit ecb_cipher(std::string_view key);
    ~ecb_cipher();
    ecb_cipher(const ecb_cipher&) = delete;
    ecb_cipher& operator=(const ecb_cipher&) = delete;

    // In place, on a whole number of blocks.
    void encrypt(char* blocks, std::size_t size);
    void decrypt(char* blocks, std::size_t size);

  private:
    struct backend;
    std::unique_ptr<backend> backend_;
};

}  // namespace aes
