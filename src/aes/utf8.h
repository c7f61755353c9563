// UTF-8 as container names use it: lone UTF-16 surrogates may stand in their three-byte form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace aes::utf8 {

inline constexpr char32_t invalid = 0xFFFFFFFF;

// Decodes the code point at s[i] and moves i past it; on a malformed sequence returns invalid
// and moves i by one byte. Surrogates (U+D800 to U+DFFF) count as valid only when allowed.
char32_t decode_one(std::string_view s, std::size_t& i, bool allow_surrogates);

void append(std::string& out, char32_t code_point);

// Valid UTF-8, surrogates allowed: what a stored name must be.
bool is_valid_stored(std::string_view s);

// Byte names (POSIX) to stored names and back: each byte that is not part of strict UTF-8 is
// carried as U+DC00 + byte, as Python's surrogateescape does; the way back is exact.
std::string escape_bytes(std::string_view raw);
std::string unescape_bytes(std::string_view stored);

#ifdef _WIN32
// UTF-16 names (Windows) to stored names and back: a lone surrogate travels as its three-byte
// form and comes back as itself. to_wide fails only on what is not UTF-8. For display, a lone
// surrogate becomes U+FFFD instead: text to be shown must be strict UTF-8.
std::string from_wide(std::wstring_view wide, bool for_display = false);
std::optional<std::wstring> to_wide(std::string_view stored);
#endif

}  // namespace aes::utf8
