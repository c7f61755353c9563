// survey_of: what a run would meet, found without changing anything.
#include <algorithm>
#include <initializer_list>
#include <optional>

#include "aes.h"
#include "cipher.h"
#include "container.h"
#include "tools.h"
#include "utf8.h"
#include "walk.h"

namespace aes {
namespace {

// Under the right key most files show it in their first or last block; under a wrong one a
// deciphered block is 16 random bytes, which look like any of these seldom (about 1 in 250).

// The last block ends in the spaces that completed it, unless the file's length was a multiple
// of 16; a random block does so once in 256.
bool ends_in_padding(const char* block) { return block[block_size - 1] == ' '; }

// A binary format's head holds zero bytes (lengths, flags, UTF-16 text): three or more in 16
// random bytes happen about once in 30,000.
bool has_zeros_of_a_header(const char* block) {
    return std::count(block, block + block_size, '\0') >= 3;
}

// Text: UTF-8 without control characters but tab and line ends, a character cut at the block's
// end allowed. Random bytes pass about once in a million.
bool is_text(const char* block) {
    const std::string_view bytes(block, block_size);
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
            ++i;
            continue;
        }
        const std::size_t at = i;
        if (utf8::decode_one(bytes, i, false) != utf8::invalid) continue;
        // Cut short by the block's end: a lead byte, then continuation bytes up to the end.
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (c < 0xC2 || c > 0xF4 || at + length <= bytes.size()) return false;
        for (std::size_t k = at + 1; k < bytes.size(); ++k)
            if ((static_cast<unsigned char>(bytes[k]) & 0xC0) != 0x80) return false;
        return true;
    }
    return true;
}

// A format's head: bytes at an offset of the first block, and optionally more further on.
struct magic {
    std::size_t at;
    std::string_view bytes;
    std::size_t also_at = 0;
    std::string_view also = {};
};

struct format {
    std::initializer_list<std::string_view> extensions;
    std::initializer_list<magic> heads;  // any of them
};

using namespace std::string_view_literals;

// Files whose name tells their format start with its signature; under a wrong key, 16 random
// bytes start with one of two or more given bytes seldom (once in 65,536 at most).
const format formats[] = {
    {{"jpg", "jpeg", "jpe", "jfif"}, {{0, "\xFF\xD8\xFF"sv}}},
    {{"png"}, {{0, "\x89PNG\r\n\x1A\n"sv}}},
    {{"gif"}, {{0, "GIF87a"sv}, {0, "GIF89a"sv}}},
    {{"pdf"}, {{0, "%PDF-"sv}}},
    {{"zip", "docx", "xlsx", "pptx", "odt", "ods", "odp", "epub", "apk", "jar", "xpi", "ipa"},
     {{0, "PK\x03\x04"sv}, {0, "PK\x05\x06"sv}, {0, "PK\x07\x08"sv}}},
    {{"mp4", "m4v", "m4a", "mov", "3gp", "heic", "heif", "avif"},
     {{4, "ftyp"sv}, {4, "moov"sv}, {4, "mdat"sv}, {4, "wide"sv}, {4, "free"sv}, {4, "skip"sv}}},
    {{"mp3"}, {{0, "ID3"sv}}},  // or a frame's head: see mp3_frame
    {{"webp"}, {{0, "RIFF"sv, 8, "WEBP"sv}}},
    {{"wav"}, {{0, "RIFF"sv, 8, "WAVE"sv}}},
    {{"avi"}, {{0, "RIFF"sv, 8, "AVI "sv}}},
    {{"7z"}, {{0, "7z\xBC\xAF\x27\x1C"sv}}},
    {{"rar"}, {{0, "Rar!\x1A\x07"sv}}},
    {{"gz", "tgz"}, {{0, "\x1F\x8B\x08"sv}}},
    {{"bz2", "tbz2"}, {{0, "BZh"sv}}},
    {{"xz", "txz"}, {{0, "\xFD\x37zXZ\x00"sv}}},
    {{"zst"}, {{0, "\x28\xB5\x2F\xFD"sv}}},
    {{"bmp"}, {{0, "BM"sv}}},
    {{"tif", "tiff"}, {{0, "II*\x00"sv}, {0, "MM\x00*"sv}}},
    {{"flac"}, {{0, "fLaC"sv}}},
    {{"ogg", "oga", "ogv", "opus"}, {{0, "OggS"sv}}},
    {{"mkv", "mka", "webm"}, {{0, "\x1A\x45\xDF\xA3"sv}}},
    {{"psd"}, {{0, "8BPS"sv}}},
    {{"doc", "xls", "ppt", "msi"}, {{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv}}},
    {{"sqlite", "db"}, {{0, "SQLite format 3"sv}}},
    {{"exe", "dll"}, {{0, "MZ"sv}}},
    {{"class"}, {{0, "\xCA\xFE\xBA\xBE"sv}}},
};

// The extension of a stored name, in lower case: "Photo.JPG" -> "jpg"; none for ".profile".
std::string extension_of(std::string_view stored_name) {
    const std::size_t dot = stored_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string extension(stored_name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

// An MPEG audio frame's head without a tag before it: eleven set bits, then a version, layer,
// bit rate and sample rate that are not reserved. Random bytes pass once in about 5,000.
bool mp3_frame(const char* block) {
    const auto byte = [&](int k) { return static_cast<unsigned char>(block[k]); };
    return byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0 && ((byte(1) >> 3) & 3) != 1 &&
           ((byte(1) >> 1) & 3) != 0 && (byte(2) >> 4) != 0xF && ((byte(2) >> 2) & 3) != 3;
}

// The first block starts with the signature of the format the stored name's extension tells.
bool has_signature_of_its_name(const char* block, std::string_view stored_name) {
    const std::string extension = extension_of(stored_name);
    if (extension.empty()) return false;
    const std::string_view first(block, block_size);
    const auto holds = [&](std::size_t at, std::string_view bytes) {
        return first.substr(at, bytes.size()) == bytes;
    };
    if (extension == "mp3" && mp3_frame(block)) return true;
    for (const format& f : formats) {
        if (std::find(f.extensions.begin(), f.extensions.end(), extension) == f.extensions.end())
            continue;
        for (const magic& head : f.heads)
            if (holds(head.at, head.bytes) && holds(head.also_at, head.also)) return true;
    }
    return false;
}

// Deciphers the payload's block at offset; a ragged last block, which only another writer
// leaves, is completed with spaces as a run would.
bool decipher_block(fs::file& box, const container::layout& found, std::uint64_t offset,
                    ecb_cipher& cipher, char* block) {
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_size, found.payload_size - offset));
    if (box.read_at(found.payload_offset + offset, block, size) != size) return false;
    std::fill(block + size, block + block_size, ' ');
    cipher.decrypt(block, block_size);
    return true;
}

bool looks_right(fs::file& box, const container::layout& found, ecb_cipher& cipher) {
    char first[block_size], last[block_size];
    const std::uint64_t last_at = (found.payload_size - 1) / block_size * block_size;
    if (!decipher_block(box, found, 0, cipher, first) ||
        !decipher_block(box, found, last_at, cipher, last))
        return false;
    return ends_in_padding(last) || has_zeros_of_a_header(first) || is_text(first) ||
           has_signature_of_its_name(first, found.stored_name);
}

// A file a run would be given, of size bytes; decode takes it too when decode_takes.
void count_file(survey& found, std::uint64_t size, bool decode_takes) {
    ++found.files;
    found.bytes += size;
    if (!decode_takes) return;
    ++found.decode_files;
    found.decode_bytes += size;
}

// Of the files decode takes, one it would restore.
void count_container(survey& found, survey::container box) {
    if (box.looks_right) ++(*box.looks_right ? found.looking_right : found.looking_wrong);
    found.containers.push_back(std::move(box));
}

class surveyor {
  public:
    explicit surveyor(std::optional<std::string_view> key) {
        if (key) cipher_.emplace(padding(*key));
    }

    // A file a run would be given; decode takes it when decode_takes. What decode would pass
    // over, or fail on when the user named it, is told among the entries passed over.
    void look(const fs::folder& in, const fs::path& name, bool decode_takes) {
        const fs::path file = in / name;
        fs::file opened;
        try {
            opened = fs::open_source(in, name);
        } catch (const error& failure) {
            // Otherwise the run would fail here: nothing to count.
            if (decode_takes) pass_over_if(failure, file);
            return;
        }
        count_file(found_, opened.size(), decode_takes);
        if (!decode_takes) return;
        try {
            const container::layout layout = container::read_restorable(opened);
            survey::container box{file, layout.stored_name, opened.size(), std::nullopt};
            if (cipher_ && layout.payload_size > 0)
                box.looks_right = looks_right(opened, layout, *cipher_);
            count_container(found_, std::move(box));
        } catch (const error& failure) {
            pass_over_if(failure, file);
        }
    }

    void passed(const passed_over& entry) { found_.passed.push_back(entry); }

    survey result() { return std::move(found_); }

  private:
    void pass_over_if(const error& failure, const fs::path& file) {
        if (const auto why = container::passed_over_as(failure, file))
            found_.passed.push_back({file, *why, failure.reason()});
    }

    std::optional<ecb_cipher> cipher_;
    survey found_;
};

}  // namespace

survey survey_of(const std::filesystem::path& filepath, std::optional<std::string_view> key) {
    surveyor looking(key);
    if (fs::is_folder(filepath)) {
        walk(filepath, {[&](const fs::folder& in, const fs::path& name) {
                            looking.look(in, name, container::passes_name_test(name));
                        },
                        [&](const passed_over& entry) { looking.passed(entry); },
                        {}});
    } else if (!filepath.empty()) {
        try {
            const fs::folder in = fs::folder::open(filepath.parent_path());
            looking.look(in, filepath.filename(), true);
        } catch (const error&) {
            // no folder there: nothing a run would handle
        }
    }
    return looking.result();
}

survey survey_of_containers(const std::vector<survey::container>& containers) {
    survey found;
    for (const survey::container& box : containers) {
        count_file(found, box.size, true);
        count_container(found, box);
    }
    return found;
}

bool is_container_name(const std::filesystem::path& name) {
    return container::passes_name_test(name);
}

std::vector<survey::container> containers_in(const std::filesystem::path& folder,
                                             std::optional<std::string_view> key) {
    surveyor looking(key);
    try {
        const fs::folder in = fs::folder::open(folder);
        for (const fs::entry& found : fs::list(in))
            if (found.kind == fs::entry_kind::file && container::passes_name_test(found.name))
                looking.look(in, found.name, true);
    } catch (const error&) {
        // no folder there, or one that can't be listed: nothing to offer
    }
    std::vector<survey::container> found = looking.result().containers;
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.file < b.file; });
    return found;
}

}  // namespace aes
