/*
 * Runs AES-ECB through OpenSSL's EVP interface. Construction checks the key and sets up two
 * contexts, one per direction, so each later call only picks its context and transforms the
 * caller's buffer in place. A failed OpenSSL call surfaces as errc::io_error with the library's
 * own text where it left one.
 */
#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <string>

#include "aes.h"
#include "cipher.h"

namespace aes {
namespace {

struct ctx_free {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using ctx_ptr = std::unique_ptr<EVP_CIPHER_CTX, ctx_free>;

[[noreturn]] void fail(const char* what) {
    std::string reason = what;
    // Takes the oldest queued error; with an empty queue the reason is only the call's name.
    if (unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        reason += ": ";
        reason += text;
    }
    throw error(errc::io_error, {}, reason);
}

ctx_ptr keyed(const EVP_CIPHER* type, std::string_view key, int encrypting) {
    ctx_ptr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) fail("EVP_CIPHER_CTX_new");
    auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
    if (EVP_CipherInit_ex(ctx.get(), type, nullptr, key_bytes, nullptr, encrypting) != 1)
        fail("EVP_CipherInit_ex");
    // With padding on, decryption would hold back the last block for a final call, and run would
    // see written fall short of chunk.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);  // callers hand over whole blocks
    return ctx;
}

void run(EVP_CIPHER_CTX* ctx, char* blocks, std::size_t size) {
    auto* bytes = reinterpret_cast<unsigned char*>(blocks);
    // EVP takes an int length, so a step is INT_MAX rounded down to whole blocks: 2147483632 for a
    // 32-bit int.
    constexpr std::size_t step = std::size_t{INT_MAX} / block_size * block_size;
    while (size > 0) {
        int chunk = static_cast<int>(size < step ? size : step);
        int written = 0;
        if (EVP_CipherUpdate(ctx, bytes, &written, bytes, chunk) != 1 || written != chunk)
            fail("EVP_CipherUpdate");
        bytes += chunk;
        size -= static_cast<std::size_t>(chunk);
    }
}

}  // namespace

struct ecb_cipher::backend {
    ctx_ptr encrypting;
    ctx_ptr decrypting;
};

ecb_cipher::ecb_cipher(std::string_view key) {
    require_aes_key_size(key);
    // Only 16 and 32 get past the check above, so the other branch means 32 bytes.
    const EVP_CIPHER* type = key.size() == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb();
    backend_ = std::make_unique<backend>(backend{keyed(type, key, 1), keyed(type, key, 0)});
}

ecb_cipher::~ecb_cipher() = default;

void ecb_cipher::encrypt(char* blocks, std::size_t size) {
    run(backend_->encrypting.get(), blocks, size);
}
void ecb_cipher::decrypt(char* blocks, std::size_t size) {
    run(backend_->decrypting.get(), blocks, size);
}

}  // namespace aes
