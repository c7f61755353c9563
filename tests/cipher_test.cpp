/*
 * Checks the cipher layer from the block up: AES itself against published answers, then the space
 * padding that makes a key of a password, then the length rule that accepts or refuses one. The
 * cipher works in place, so tests copy the plain block first and compare the overwritten copy.
 * Most password tests go through padding before the cipher, while the known answers hand over raw
 * key bytes.
 */
#include "cipher.h"

#include <gtest/gtest.h>

#include <string>

#include "aes.h"
#include "tools.h"

namespace {

// Takes two digits at a time, so "ff" becomes the one byte 255. An odd last digit is dropped, and
// std::stoi throws when a pair does not start with a hex digit.
std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// The block is taken by value: the cipher overwrites this copy and the caller's block can be used
// again.
std::string encrypted(std::string_view password, std::string block) {
    aes::ecb_cipher cipher(aes::padding(password));
    cipher.encrypt(block.data(), block.size());
    return block;
}

// FIPS-197, Appendix C.1 and C.3.
TEST(Cipher, KnownAnswers) {
    struct {
        const char* key;
        const char* cipher_text;
    } const cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    const std::string plain = from_hex("00112233445566778899aabbccddeeff");
    for (const auto& known : cases) {
        aes::ecb_cipher cipher(from_hex(known.key));
        std::string block = plain;
        cipher.encrypt(block.data(), block.size());
        EXPECT_EQ(block, from_hex(known.cipher_text)) << known.key;
        cipher.decrypt(block.data(), block.size());
        EXPECT_EQ(block, plain) << known.key;
    }
}

TEST(Cipher, EcbEnciphersEachBlockAlone) {
    aes::ecb_cipher cipher(aes::padding("pw"));
    // Three identical blocks: under a chaining mode their cipher texts would differ.
    std::string blocks(48, 'x');
    cipher.encrypt(blocks.data(), blocks.size());
    EXPECT_EQ(blocks.substr(0, 16), blocks.substr(16, 16));
    EXPECT_EQ(blocks.substr(0, 16), blocks.substr(32, 16));
}

TEST(Padding, FillsWithSpacesToWholeBlocks) {
    struct {
        std::size_t in, out;
    } const cases[] = {{0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}};
    for (const auto& c : cases) {
        const std::string text(c.in, 'a');
        const std::string padded = aes::padding(text);
        ASSERT_EQ(padded.size(), c.out) << c.in;
        EXPECT_EQ(padded.substr(0, c.in), text);
        // Whole blocks get nothing added: 16 bytes stay 16, where PKCS#7 would add a full block.
        // 17 bytes get 15 spaces.
        EXPECT_EQ(padded.substr(c.in), std::string(c.out - c.in, ' '));
    }
}

TEST(Key, PasswordLengthChoosesTheCipherOrRefuses) {
    const std::string cjk = "\xE5\xAF\x86";  // one CJK character, three UTF-8 bytes
    struct {
        std::string password;
        bool accepted;
    } const cases[] = {
        {"", false},
        {"a", true},
        {std::string(16, 'k'), true},
        {std::string(17, 'k'), true},
        {std::string(32, 'k'), true},
        {std::string(33, 'k'), false},
        {[&] {
             std::string s;
             // The bound counts bytes, not characters: ten of these are 30 bytes and pad to 32,
             // eleven are 33 and are refused.
             for (int i = 0; i < 10; ++i) s += cjk;
             return s;
         }(),
         true},
        {[&] {
             std::string s;
             for (int i = 0; i < 11; ++i) s += cjk;
             return s;
         }(),
         false},
    };
    for (const auto& c : cases) {
        // The check the faces ask before a run says what the cipher does.
        EXPECT_EQ(aes::check_password(c.password) == aes::password_problem::none, c.accepted)
            << c.password.size();
        if (c.accepted) {
            EXPECT_NO_THROW(aes::ecb_cipher{aes::padding(c.password)}) << c.password.size();
        } else {
            try {
                aes::ecb_cipher refused(aes::padding(c.password));
                ADD_FAILURE() << "accepted a password of " << c.password.size() << " bytes";
            } catch (const aes::error& e) {
                EXPECT_EQ(e.kind(), aes::errc::password_refused);
            }
        }
    }
}

TEST(Key, FullLengthPasswordsAreTheKeyItself) {
    const std::string block(16, 'p');
    const std::string key16 = "0123456789abcdef";
    const std::string key32 = "0123456789abcdef0123456789ABCDEF";
    for (const std::string& key : {key16, key32}) {
        aes::ecb_cipher direct(key);
        std::string expected = block;
        direct.encrypt(expected.data(), expected.size());
        // One side is padded and the other is not, so equality shows that padding leaves 16 and 32
        // bytes unchanged.
        EXPECT_EQ(encrypted(key, block), expected);
    }
}

TEST(Key, TrailingSpacesWithinTheBoundGiveTheSameKey) {
    const std::string block(16, 'q');
    // Three and five bytes both pad to the same 16.
    EXPECT_EQ(encrypted("abc", block), encrypted("abc  ", block));
    // 17 bytes: a 32-byte AES-256 key, another key altogether.
    EXPECT_NE(encrypted("abc", block), encrypted("abc" + std::string(14, ' '), block));
}

}  // namespace
