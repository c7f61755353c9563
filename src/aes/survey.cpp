// survey_of: what a run would meet, found without changing anything.
#include <optional>

#include "aes.h"
#include "cipher.h"
#include "container.h"
#include "walk.h"

namespace aes {
namespace {

bool passes_container_test(const fs::path& name) {
    static const fs::path::string_type pk = fs::path("pk").native();
    return name.native().find(pk) != fs::path::string_type::npos;
}

// Whether the payload's last block, deciphered, ends in a space: a ragged payload, which only
// another writer leaves, is completed with spaces as a run would.
bool last_block_looks_right(fs::file& box, const container::layout& found, ecb_cipher& cipher) {
    char block[block_size];
    const std::uint32_t ragged = found.payload_size % block_size;
    const std::uint32_t last = ragged ? ragged : block_size;
    if (box.read_at(found.payload_offset + found.payload_size - last, block, last) != last)
        return false;
    for (std::size_t k = last; k < block_size; ++k) block[k] = ' ';
    cipher.decrypt(block, block_size);
    return block[block_size - 1] == ' ';
}

class surveyor {
  public:
    explicit surveyor(std::optional<std::string_view> key) {
        if (key) cipher_.emplace(padding(*key));
    }

    // A file a run would be given; decode takes it when decode_takes.
    void look(const fs::folder& in, const fs::path& name, bool decode_takes) {
        fs::file opened;
        try {
            opened = fs::open_source(in, name);
        } catch (const error&) {
            return;  // the run would fail here: nothing to count
        }
        ++found_.files;
        found_.bytes += opened.size();
        if (!decode_takes) return;
        ++found_.decode_files;
        found_.decode_bytes += opened.size();
        try {
            const container::layout layout = container::read_layout(opened);
            survey::container box{in / name, layout.stored_name, opened.size(), std::nullopt};
            if (cipher_ && layout.payload_size > 0) {
                box.looks_right = last_block_looks_right(opened, layout, *cipher_);
                ++(*box.looks_right ? found_.looking_right : found_.looking_wrong);
            }
            found_.containers.push_back(std::move(box));
        } catch (const error&) {
            // not a container, or unreadable: decode would fail on it, and it is no container
        }
    }

    void passed(const passed_over& entry) { found_.passed.push_back(entry); }

    survey result() { return std::move(found_); }

  private:
    std::optional<ecb_cipher> cipher_;
    survey found_;
};

}  // namespace

survey survey_of(const std::filesystem::path& filepath, std::optional<std::string_view> key) {
    surveyor looking(key);
    if (fs::is_folder(filepath)) {
        walk(filepath, {[&](const fs::folder& in, const fs::path& name) {
                            looking.look(in, name, passes_container_test(name));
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
