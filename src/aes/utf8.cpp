/*
 * Converts between raw file-name bytes, Windows wide strings and a stored UTF-8 form that may also
 * carry surrogates. The loops that read UTF-8 step through decode_one, whose index moves on even
 * over bad input, so they end on any bytes. Its allow_surrogates flag separates the stored form,
 * where a surrogate can stand for an undecodable byte or a lone wide unit, from strict UTF-8. The
 * encoding side goes through append.
 */
#include "utf8.h"

#include <filesystem>
#include <string>

#include "aes.h"

namespace aes::utf8 {

// Needs i < s.size(). Success moves i past the whole sequence; failure moves it by one byte only,
// so a caller can treat that byte alone and try again at the next.
char32_t decode_one(std::string_view s, std::size_t& i, bool allow_surrogates) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(s[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length;
    char32_t code;
    char32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        ++i;
        return invalid;
    }
    // A subtraction, which can't wrap because i is below the size.
    if (s.size() - i < length) {
        ++i;
        return invalid;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return invalid;
        }
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // The lead byte alone doesn't rule out overlong forms: E0 80 80 gives 0, below its least of
    // 0x800. Likewise F4 90 80 80 gives 0x110000, past the last code point.
    if (code < least || code > 0x10FFFF || (surrogate && !allow_surrogates)) {
        ++i;
        return invalid;
    }
    i += length;
    return code;
}

// Doesn't check code: surrogates come out as three bytes, which escape_bytes and from_wide rely
// on.
void append(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool is_valid_stored(std::string_view s) {
    for (std::size_t i = 0; i < s.size();)
        if (decode_one(s, i, true) == invalid) return false;
    return true;
}

std::string escape_bytes(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const std::size_t start = i;
        // A failing byte is at least 0x80, so it lands in DC80 to DCFF: FF becomes U+DCFF, stored
        // as ED B3 BF. Surrogates already encoded in raw are refused here and escaped byte by
        // byte, which keeps unescape_bytes an exact inverse.
        if (decode_one(raw, i, false) == invalid)
            append(out, 0xDC00 + static_cast<unsigned char>(raw[start]));
        else
            out.append(raw.substr(start, i - start));
    }
    return out;
}

std::string unescape_bytes(std::string_view stored) {
    std::string out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size();) {
        const std::size_t start = i;
        const char32_t code = decode_one(stored, i, true);
        if (code >= 0xDC80 && code <= 0xDCFF)
            out += static_cast<char>(code - 0xDC00);
        else
            out.append(stored.substr(start, i - start));
    }
    return out;
}

#ifdef _WIN32

std::string from_wide(std::wstring_view wide, bool for_display) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t code = wide[i];
        const bool pair = code >= 0xD800 && code <= 0xDBFF && i + 1 < wide.size() &&
                          wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the ++i consumes the second unit.
        if (pair)
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[++i] - 0xDC00);
        else if (for_display && code >= 0xD800 && code <= 0xDFFF)
            code = 0xFFFD;
        append(out, code);
    }
    return out;
}

std::optional<std::wstring> to_wide(std::string_view stored) {
    std::wstring out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size();) {
        const char32_t code = decode_one(stored, i, true);
        if (code == invalid) return std::nullopt;
        // Lone surrogates pass here as single units, so names from_wide stored with for_display
        // false get them back.
        if (code < 0x10000) {
            out += static_cast<wchar_t>(code);
        } else {
            out += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
    }
    return out;
}

#endif

}  // namespace aes::utf8

namespace aes {

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (utf8::decode_one(text, i, false) == utf8::invalid) return false;
    return true;
}

std::string shown_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
    return utf8::from_wide(path.native(), true);
#else
    return path.native();
#endif
}

}  // namespace aes
