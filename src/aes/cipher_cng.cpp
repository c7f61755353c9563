// AES-ECB on Windows's own cryptography (CNG): nothing to ship beside the program.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstdio>
#include <memory>
#include <string>

#include "aes.h"
#include "cipher.h"

namespace aes {
namespace {

struct algorithm_closer {
    void operator()(BCRYPT_ALG_HANDLE algorithm) const {
        ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};
using algorithm_handle = std::unique_ptr<void, algorithm_closer>;

struct key_destroyer {
    void operator()(BCRYPT_KEY_HANDLE key) const { ::BCryptDestroyKey(key); }
};
using key_handle = std::unique_ptr<void, key_destroyer>;

void check(const char* call, NTSTATUS status) {
    if (BCRYPT_SUCCESS(status)) return;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw error(errc::io_error, {}, std::string(call) + " failed with NTSTATUS " + code);
}

using cng_call = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE, PUCHAR, ULONG, void*, PUCHAR, ULONG, PUCHAR,
                                   ULONG, ULONG*, ULONG);

// CNG takes at most 4 GiB - 1 per call; ECB lets whole blocks go in any grouping.
void run(const char* name, cng_call call, BCRYPT_KEY_HANDLE key, char* blocks, std::size_t size) {
    constexpr std::size_t step = std::size_t{0xFFFFFFFF} / block_size * block_size;
    auto* bytes = reinterpret_cast<PUCHAR>(blocks);
    while (size > 0) {
        const ULONG chunk = static_cast<ULONG>(size < step ? size : step);
        ULONG written = 0;
        // In place: CNG allows the output to be the input.
        check(name, call(key, bytes, chunk, nullptr, nullptr, 0, bytes, chunk, &written, 0));
        if (written != chunk)
            throw error(errc::io_error, {},
                        std::string(name) + " returned " + std::to_string(written) + " of " +
                            std::to_string(chunk) + " bytes");
        bytes += chunk;
        size -= chunk;
    }
}

}  // namespace

struct ecb_cipher::backend {
    algorithm_handle algorithm;  // declared first: the key goes before its algorithm
    key_handle key;
};

ecb_cipher::ecb_cipher(std::string_view key) {
    require_aes_key_size(key);
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    check("BCryptOpenAlgorithmProvider",
          ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0));
    backend_ = std::make_unique<backend>();
    backend_->algorithm.reset(algorithm);

    check("BCryptSetProperty",
          ::BCryptSetProperty(algorithm, BCRYPT_CHAINING_MODE,
                              reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
                              sizeof BCRYPT_CHAIN_MODE_ECB, 0));

    // No key object buffer of ours: the system keeps it. CNG only reads the key bytes.
    BCRYPT_KEY_HANDLE keyed = nullptr;
    check("BCryptGenerateSymmetricKey",
          ::BCryptGenerateSymmetricKey(algorithm, &keyed, nullptr, 0,
                                       reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                                       static_cast<ULONG>(key.size()), 0));
    backend_->key.reset(keyed);
}

ecb_cipher::~ecb_cipher() = default;

void ecb_cipher::encrypt(char* blocks, std::size_t size) {
    run("BCryptEncrypt", ::BCryptEncrypt, backend_->key.get(), blocks, size);
}

void ecb_cipher::decrypt(char* blocks, std::size_t size) {
    run("BCryptDecrypt", ::BCryptDecrypt, backend_->key.get(), blocks, size);
}

}  // namespace aes
