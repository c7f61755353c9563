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

// Reads file as a container; nullopt when it is not one or can't be read.
std::optional<survey::container> container_at(const fs::path& file, ecb_cipher* cipher) {
    try {
        fs::file box = fs::open_source(file);
        const container::layout found = container::read_layout(box);
        survey::container seen{file, found.stored_name, box.size(), std::nullopt};
        if (cipher && found.payload_size > 0) {
            // The payload's last block, whole or, if another writer left it ragged, completed
            // with spaces as a run would.
            char block[block_size];
            const std::uint32_t ragged = found.payload_size % block_size;
            const std::uint32_t last = ragged ? ragged : block_size;
            const std::size_t got =
                box.read_at(found.payload_offset + found.payload_size - last, block, last);
            if (got != last) return std::nullopt;
            for (std::size_t k = last; k < block_size; ++k) block[k] = ' ';
            cipher->decrypt(block, block_size);
            seen.looks_right = block[block_size - 1] == ' ';
        }
        return seen;
    } catch (const error&) {
        return std::nullopt;
    }
}

}  // namespace

survey survey_of(const std::filesystem::path& filepath, std::optional<std::string_view> key) {
    std::optional<ecb_cipher> cipher;
    if (key) cipher.emplace(padding(*key));
    survey found;
    auto look = [&](const fs::path& file, bool decode_would_take) {
        std::uint64_t size = 0;
        try {
            size = fs::open_source(file).size();
        } catch (const error&) {
            return;  // the run would fail here: nothing to count
        }
        ++found.files;
        found.bytes += size;
        if (!decode_would_take) return;
        ++found.decode_files;
        found.decode_bytes += size;
        std::optional<survey::container> box = container_at(file, cipher ? &*cipher : nullptr);
        if (!box) return;
        if (box->looks_right) ++(*box->looks_right ? found.looking_right : found.looking_wrong);
        found.containers.push_back(std::move(*box));
    };
    if (fs::is_folder(filepath))
        walk(filepath, [&](const fs::path& folder, const fs::path& name) {
            look(folder / name, passes_container_test(name));
        });
    else if (!filepath.empty())
        look(filepath, true);
    return found;
}

}  // namespace aes
