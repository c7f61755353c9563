// survey_of: what a run would meet, found without changing anything.
#include <algorithm>
#include <optional>

#include "aes.h"
#include "cipher.h"
#include "container.h"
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
    return ends_in_padding(last) || has_zeros_of_a_header(first) || is_text(first);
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
        ++found_.files;
        found_.bytes += opened.size();
        if (!decode_takes) return;
        ++found_.decode_files;
        found_.decode_bytes += opened.size();
        try {
            const container::layout layout = container::read_restorable(opened);
            survey::container box{file, layout.stored_name, opened.size(), std::nullopt};
            if (cipher_ && layout.payload_size > 0) {
                box.looks_right = looks_right(opened, layout, *cipher_);
                ++(*box.looks_right ? found_.looking_right : found_.looking_wrong);
            }
            found_.containers.push_back(std::move(box));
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

}  // namespace aes
