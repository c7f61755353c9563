// encode and decode: the steps for one file, in order.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "aes.h"
#include "cipher.h"
#include "container.h"
#include "pending_file.h"
#include "walk.h"

namespace aes {
namespace {

// Files stream through a buffer of this size, whatever their own size.
constexpr std::size_t chunk_size = std::size_t{1} << 20;
// Room beside a chunk for a container's head and tail: any name a file system allows fits, so
// the buffer is allocated once and never moved.
constexpr std::size_t head_room = 4096;
constexpr unsigned container_name_draws = 100;
constexpr unsigned restore_name_tries = 10'000;
// Restored files moved into one folder before it is flushed once for all of them.
constexpr std::size_t restores_per_folder_flush = 32;
constexpr std::string_view scrub_pattern = "0000000000000000000000000000000";  // 31 bytes

std::uint64_t whole_blocks(std::uint64_t size) {
    return (size + block_size - 1) / block_size * block_size;
}

class run {
  public:
    run(std::string_view key, observer* watch) : cipher_(padding(key)), watch_(watch) {
        buffer_.resize(chunk_size + head_room);
    }

    // Tells the observer, which may stop the run before this file.
    template <typename Step>
    void each_file(const fs::path& file, Step step) {
        if (watch_ && watch_->stop_requested())
            throw error(errc::cancelled, file, "stopped before this file");
        if (watch_) watch_->file_started(file);
        step();
        if (watch_) watch_->file_finished(file);
    }

    void encrypt_one(const fs::path& folder, const fs::path& name);
    void restore_one(const fs::path& folder, const fs::path& name);
    // Flushes the folder of the restored files placed so far, then deletes their containers.
    void finish_restores();
    // The same while the failure that ended the run propagates; that failure is the one to
    // report, and a container that can't go stays beside its restored file, losing nothing.
    void finish_restores_quietly() noexcept;

  private:
    // Room for a chunk and whatever must travel with it in one write.
    char* buffer(std::size_t size) {
        if (buffer_.size() < size) buffer_.resize(size);
        return buffer_.data();
    }

    ecb_cipher cipher_;
    observer* watch_;
    std::vector<char> buffer_;
    // Containers whose restored files are in place in this folder, not yet flushed.
    fs::path unflushed_folder_;
    std::vector<fs::path> unflushed_containers_;
};

void scrub(const fs::path& file) {
    thread_local std::mt19937 draw{std::random_device{}()};
    const int count = std::uniform_int_distribution<int>(200, 300)(draw);
    for (int i = 0; i < count; ++i) {
        {
            fs::file dummy = fs::create_new(file);
            try {
                dummy.write(scrub_pattern.data(), scrub_pattern.size());
            } catch (const error&) {
                // A dummy left behind would take the name that decryption restores to.
                dummy = fs::file{};
                fs::remove_quietly(file);
                throw;
            }
        }
        fs::remove(file);
    }
}

void run::encrypt_one(const fs::path& folder, const fs::path& name) {
    const fs::path source_path = folder / name;
    {
        fs::file source = fs::open_source(source_path);
        const std::uint64_t size = source.size();
        const std::uint64_t payload_size = whole_blocks(size);
        if (payload_size > container::max_payload)
            throw error(errc::file_too_large, source_path,
                        "a container holds at most 4 GiB less one byte");

        pending_file container_file(folder, source_path);
        const std::string head = container::head(fs::stored_name(name), payload_size);
        char* out = buffer(head.size() + chunk_size + container::tail.size());
        std::memcpy(out, head.data(), head.size());
        std::size_t used = head.size();
        for (std::uint64_t offset = 0; offset < size;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, size - offset));
            if (source.read_at(offset, out + used, want) != want)
                throw error(errc::changed_while_read, source_path, "the file shrank");
            offset += want;
            std::size_t blocks = want;
            if (offset == size) {  // the last chunk: spaces up to a whole block
                blocks = static_cast<std::size_t>(whole_blocks(want));
                std::memset(out + used + want, ' ', blocks - want);
            }
            cipher_.encrypt(out + used, blocks);
            used += blocks;
            if (offset < size) {
                container_file.write(out, used);
                used = 0;
            }
        }
        char probe;
        if (source.read_at(size, &probe, 1) != 0)
            throw error(errc::changed_while_read, source_path, "the file grew");
        std::memcpy(out + used, container::tail.data(), container::tail.size());
        container_file.write(out, used + container::tail.size());

        container_file.place([&](unsigned attempt) -> std::optional<fs::path> {
            if (attempt == container_name_draws) return std::nullopt;
            return folder / pkname();
        });
    }  // the source is closed here: Windows won't delete an open file
    fs::remove(source_path);
    scrub(source_path);
}

// "a.txt", "a (1).txt", "a (2).txt", …
fs::path numbered(const fs::path& name, unsigned n) {
    if (n == 0) return name;
    fs::path result = name.stem();
    result += " (" + std::to_string(n) + ")";
    result += name.extension();
    return result;
}

void run::restore_one(const fs::path& folder, const fs::path& name) {
    if (folder != unflushed_folder_) finish_restores();
    const fs::path container_path = folder / name;
    {
        fs::file box = fs::open_source(container_path);
        const container::layout found = container::read_layout(box);
        const std::optional<fs::path> stored = fs::host_name(found.stored_name);
        if (!stored)
            throw error(errc::unsafe_stored_name, container_path,
                        "the stored name \"" + found.stored_name +
                            "\" does not name a file in this folder");

        pending_file restored(folder, container_path);
        char* out = buffer(chunk_size);
        for (std::uint64_t done = 0; done < found.payload_size;) {
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(chunk_size, found.payload_size - done));
            if (box.read_at(found.payload_offset + done, out, want) != want)
                throw error(errc::changed_while_read, container_path, "the container shrank");
            done += want;
            // Whole blocks unless another writer left a ragged payload: spaces complete it.
            const std::size_t blocks = static_cast<std::size_t>(whole_blocks(want));
            std::memset(out + want, ' ', blocks - want);
            cipher_.decrypt(out, blocks);
            restored.write(out, blocks);
        }
        restored.place(
            [&](unsigned attempt) -> std::optional<fs::path> {
                if (attempt == restore_name_tries) return std::nullopt;
                return folder / numbered(*stored, attempt);
            },
            pending_file::folder_flush::by_caller);
    }  // the container is closed here: Windows won't delete an open file
    // Deleted once the folder holds the restored file durably: one flush for several files.
    unflushed_folder_ = folder;
    unflushed_containers_.push_back(container_path);
    if (unflushed_containers_.size() == restores_per_folder_flush) finish_restores();
}

void run::finish_restores() {
    if (unflushed_containers_.empty()) return;
    fs::sync_folder(unflushed_folder_);
    while (!unflushed_containers_.empty()) {
        fs::remove(unflushed_containers_.front());
        unflushed_containers_.erase(unflushed_containers_.begin());
    }
}

void run::finish_restores_quietly() noexcept {
    try {
        finish_restores();
    } catch (const error&) {
    }
}

bool passes_container_test(const fs::path& name) {
    static const fs::path::string_type pk = fs::path("pk").native();
    return name.native().find(pk) != fs::path::string_type::npos;
}

}  // namespace

std::string padding(std::string_view text) {
    std::string padded(text);
    padded.resize(whole_blocks(text.size()), ' ');
    return padded;
}

void encode(const std::filesystem::path& filepath, std::string_view key, observer* watch) {
    run encrypting(key, watch);
    auto one = [&](const fs::path& folder, const fs::path& name) {
        encrypting.each_file(folder / name, [&] { encrypting.encrypt_one(folder, name); });
    };
    if (fs::is_folder(filepath))
        walk(filepath, one);
    else
        one(filepath.parent_path(), filepath.filename());
}

void decode(const std::filesystem::path& filepath, std::string_view key, observer* watch) {
    run restoring(key, watch);
    auto one = [&](const fs::path& folder, const fs::path& name) {
        restoring.each_file(folder / name, [&] { restoring.restore_one(folder, name); });
    };
    try {
        if (fs::is_folder(filepath))
            walk(filepath, [&](const fs::path& folder, const fs::path& name) {
                if (passes_container_test(name)) one(folder, name);
            });
        else
            one(filepath.parent_path(), filepath.filename());
        restoring.finish_restores();
    } catch (...) {
        // The files restored before the failing one stay restored, their containers gone.
        restoring.finish_restores_quietly();
        throw;
    }
}

}  // namespace aes
