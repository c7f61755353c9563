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

// What a run saw of a file it was about to read: the entry itself (a link, if it is one) and the
// file read through it.
struct sighting {
    fs::identity entry;
    fs::identity contents;
};

// Opens name to read it, noting what it was.
fs::file open_seen(const fs::folder& in, const fs::path& name, sighting& seen) {
    const std::optional<fs::identity> entry = fs::look(in, name);
    fs::file opened = fs::open_source(in, name);
    if (!entry)
        throw error(errc::changed_while_read, in / name, "the file appeared while it was opened",
                    operation::open);
    seen = {*entry, opened.look()};
    return opened;
}

// Whether name is still the very file that was read, unchanged since: only then may it go.
bool still_as_seen(const fs::folder& in, const fs::path& name, const sighting& seen) {
    const std::optional<fs::identity> entry = fs::look(in, name);
    const std::optional<fs::identity> contents = fs::look(in, name, true);
    return entry && contents && *entry == seen.entry && *contents == seen.contents;
}

[[noreturn]] void throw_changed(const fs::path& file) {
    throw error(errc::changed_while_read, file,
                "it was changed, replaced or moved while the run had it in hand; it is left as it "
                "is now");
}

// 200 to 300 short-lived dummies under the name of a deleted file.
void scrub(const fs::folder& in, const fs::path& name) {
    thread_local std::mt19937 draw{std::random_device{}()};
    const int count = std::uniform_int_distribution<int>(200, 300)(draw);
    for (int i = 0; i < count; ++i) {
        {
            fs::file dummy = fs::create_new(in, name);
            try {
                dummy.write(scrub_pattern.data(), scrub_pattern.size());
            } catch (const error&) {
                // A dummy left behind would take the name that decryption restores to.
                dummy = fs::file{};
                fs::remove_quietly(in, name);
                throw;
            }
        }
        fs::remove(in, name);
    }
}

// The host's name for a container's stored name, refused before anything is written.
fs::path name_to_restore(const std::string& stored, const fs::path& container_path) {
    fs::path host;
    switch (fs::check_stored_name(stored, host)) {
        case fs::name_check::ok:
            return host;
        case fs::name_check::too_long:
            throw error(errc::name_too_long, container_path,
                        "the stored name \"" + stored + "\" is longer than a file name can be");
        case fs::name_check::unsafe:
            break;
    }
    throw error(errc::unsafe_stored_name, container_path,
                "the stored name \"" + stored + "\" does not name a file in this folder");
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

    void passed(const passed_over& entry) {
        if (watch_) watch_->entry_passed_over(entry);
    }

    void encrypt_one(const fs::folder& in, const fs::path& name);
    // Restores one container; when the disk is full and restored files wait for their folder's
    // flush, finishes those (freeing their containers' room) and tries once more.
    void restore_one(const fs::folder& in, const fs::path& name);
    // Flushes the folder of the restored files placed so far, then deletes their containers.
    void finish_restores();
    // The same while the failure that ended the run propagates; a second failure is kept on the
    // first, and a container that can't go stays beside its restored file, losing nothing.
    void finish_restores_after(error& first) noexcept;

  private:
    // Room for a chunk and whatever must travel with it in one write.
    char* buffer(std::size_t size) {
        if (buffer_.size() < size) buffer_.resize(size);
        return buffer_.data();
    }
    // Tells the observer how far the file in hand has got; it may stop the run there.
    void chunk_done(const fs::path& file, std::uint64_t done, std::uint64_t size) {
        if (!watch_) return;
        watch_->bytes_done(done, size);
        if (done < size && watch_->stop_requested())
            throw error(errc::cancelled, file, "stopped inside this file, which is left as it was");
    }
    void restore_once(const fs::folder& in, const fs::path& name);
    bool already_restored(const fs::folder& in, const fs::path& restored_name, fs::file& box,
                          const container::layout& found);

    ecb_cipher cipher_;
    observer* watch_;
    std::vector<char> buffer_;
    // Containers whose restored files are in place in this folder, not yet flushed.
    struct unflushed {
        fs::path name;
        sighting seen;
    };
    const fs::folder* unflushed_folder_ = nullptr;
    std::vector<unflushed> unflushed_;
};

void run::encrypt_one(const fs::folder& in, const fs::path& name) {
    const fs::path source_path = in / name;
    sighting seen;
    {
        fs::file source = open_seen(in, name, seen);
        const std::uint64_t size = source.size();
        const std::uint64_t payload_size = whole_blocks(size);
        if (payload_size > container::max_payload)
            throw error(errc::file_too_large, source_path,
                        "a container holds at most 4 GiB less one byte");

        pending_file container_file(in, source_path);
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
            chunk_done(source_path, offset, size);
        }
        char probe;
        if (source.read_at(size, &probe, 1) != 0)
            throw error(errc::changed_while_read, source_path, "the file grew");
        std::memcpy(out + used, container::tail.data(), container::tail.size());
        container_file.write(out, used + container::tail.size());
        container_file.set_attributes(source.attributes_now());

        const fs::path placed =
            container_file.place([&](unsigned attempt) -> std::optional<fs::path> {
                if (attempt == container_name_draws) return std::nullopt;
                return fs::path(pkname());
            });
        // Unless the source is still what was read, the container holds what is no longer the
        // user's file, and must not stay either.
        bool unchanged = false;
        try {
            unchanged = still_as_seen(in, name, seen);
        } catch (const error&) {
            fs::remove_quietly(in, placed);
            throw;
        }
        if (!unchanged) {
            fs::remove(in, placed);
            throw_changed(source_path);
        }
    }  // the source is closed here: Windows won't delete an open file
    fs::remove(in, name);
    scrub(in, name);
}

// Whether the restored name already holds exactly what this container restores to: a restored
// file whose container a stopped run did not get to delete.
bool run::already_restored(const fs::folder& in, const fs::path& restored_name, fs::file& box,
                           const container::layout& found) {
    const std::optional<fs::identity> there = fs::look(in, restored_name);
    const std::uint64_t restored_size = whole_blocks(found.payload_size);
    // Only a file of its own with the right size; a link is not the restored file.
    if (!there || there->size != restored_size || fs::look(in, restored_name, true) != there)
        return false;
    fs::file existing = fs::open_source(in, restored_name);
    char* decrypted = buffer(2 * chunk_size);
    char* present = decrypted + chunk_size;
    for (std::uint64_t done = 0; done < found.payload_size;) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunk_size, found.payload_size - done));
        if (box.read_at(found.payload_offset + done, decrypted, want) != want)
            throw error(errc::changed_while_read, box.where(), "the container shrank");
        const std::size_t blocks = static_cast<std::size_t>(whole_blocks(want));
        std::memset(decrypted + want, ' ', blocks - want);
        cipher_.decrypt(decrypted, blocks);
        if (existing.read_at(done, present, blocks) != blocks ||
            std::memcmp(decrypted, present, blocks) != 0)
            return false;
        done += want;
    }
    existing.sync();  // it must outlast its container
    return true;
}

void run::restore_one(const fs::folder& in, const fs::path& name) {
    try {
        restore_once(in, name);
    } catch (const error& failure) {
        if (failure.kind() != errc::disk_full || unflushed_.empty()) throw;
        finish_restores();
        restore_once(in, name);
    }
}

void run::restore_once(const fs::folder& in, const fs::path& name) {
    const fs::path container_path = in / name;
    sighting seen;
    {
        fs::file box = open_seen(in, name, seen);
        const container::layout found = container::read_layout(box);
        const fs::path stored = name_to_restore(found.stored_name, container_path);
        if (!already_restored(in, stored, box, found)) {
            pending_file restored(in, container_path);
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
                chunk_done(container_path, done, found.payload_size);
            }
            restored.set_attributes(box.attributes_now());
            restored.place(
                [&](unsigned attempt) -> std::optional<fs::path> {
                    if (attempt == restore_name_tries) return std::nullopt;
                    return fs::numbered(stored, attempt);
                },
                pending_file::folder_flush::by_caller);
        }
    }  // the container is closed here: Windows won't delete an open file
    // Deleted once the folder holds the restored file durably: one flush for several files.
    unflushed_folder_ = &in;
    unflushed_.push_back({name, seen});
    if (unflushed_.size() == restores_per_folder_flush) finish_restores();
}

void run::finish_restores() {
    if (unflushed_.empty()) return;
    const fs::folder& in = *unflushed_folder_;
    fs::sync(in);
    std::optional<fs::path> changed;
    while (!unflushed_.empty()) {
        const unflushed& next = unflushed_.front();
        if (still_as_seen(in, next.name, next.seen))
            fs::remove(in, next.name);
        else if (!changed)
            changed = in / next.name;  // both stay: the restored file and the changed container
        unflushed_.erase(unflushed_.begin());
    }
    unflushed_folder_ = nullptr;
    if (changed) throw_changed(*changed);
}

void run::finish_restores_after(error& first) noexcept {
    try {
        finish_restores();
    } catch (const error& second) {
        first.set_then(second);
    } catch (...) {
    }
    unflushed_.clear();
    unflushed_folder_ = nullptr;
}

// A single file named by the user: its folder, opened as the user named it, and its name there.
template <typename Handle>
void in_its_folder(const fs::path& filepath, Handle handle) {
    const fs::folder in = fs::folder::open(filepath.parent_path());
    handle(in, filepath.filename());
}

}  // namespace

std::string padding(std::string_view text) {
    std::string padded(text);
    padded.resize(whole_blocks(text.size()), ' ');
    return padded;
}

void encode(const std::filesystem::path& filepath, std::string_view key, observer* watch) {
    run encrypting(key, watch);
    auto one = [&](const fs::folder& in, const fs::path& name) {
        encrypting.each_file(in / name, [&] { encrypting.encrypt_one(in, name); });
    };
    if (fs::is_folder(filepath))
        walk(filepath, {one, [&](const passed_over& entry) { encrypting.passed(entry); }, {}});
    else
        in_its_folder(filepath, one);
}

void decode(const std::filesystem::path& filepath, std::string_view key, observer* watch) {
    run restoring(key, watch);
    // A failure ends the run while its folder is still open: the files restored before the
    // failing one are finished there, staying restored with their containers gone.
    auto finishing = [&](const auto& step) {
        try {
            step();
        } catch (error& failure) {
            restoring.finish_restores_after(failure);
            throw;
        }
    };
    auto one = [&](const fs::folder& in, const fs::path& name) {
        finishing(
            [&] { restoring.each_file(in / name, [&] { restoring.restore_one(in, name); }); });
    };
    auto leaving = [&](const fs::folder&) { finishing([&] { restoring.finish_restores(); }); };
    if (fs::is_folder(filepath)) {
        walk(filepath, {[&](const fs::folder& in, const fs::path& name) {
                            if (container::passes_name_test(name)) one(in, name);
                        },
                        [&](const passed_over& entry) { restoring.passed(entry); }, leaving});
    } else {
        in_its_folder(filepath, [&](const fs::folder& in, const fs::path& name) {
            one(in, name);
            leaving(in);
        });
    }
}

}  // namespace aes
