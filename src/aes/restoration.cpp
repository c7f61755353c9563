// Restoration, one container after another: read, decipher and place the restored file; once
// the folder holds several of them durably, delete their containers.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "container.h"
#include "deletions.h"
#include "pending_file.h"
#include "run.h"

namespace aes {
namespace {

constexpr unsigned restore_name_tries = 10'000;
// Restored files moved into one folder before it is flushed once for all of them.
constexpr std::size_t restores_per_folder_flush = 32;

// Whether a file of this size may be a scrub's dummy: empty, or holding the pattern.
bool dummy_sized(std::uint64_t size) { return size == 0 || size == scrub_pattern.size(); }

// After the run itself deleted another name of the file seen: the change time that deletion
// moved is taken as it is now, provided the rest (size, modification time) is still as seen.
void forgive_own_deletion(const fs::folder& in, const fs::path& name, sighting& seen) {
    const std::optional<fs::identity> now = fs::look(in, name, true);
    if (!now) return;
    fs::identity moved = seen.contents;
    moved.changed_ns = now->changed_ns;
    if (*now != moved) return;
    if (seen.entry == seen.contents) seen.entry = moved;
    seen.contents = moved;
}

class restoring final : public run {
  public:
    restoring(std::string_view key, observer* watch) : run(key, watch, chunk_size) {}

    // A file that merely has "pk" in its name is passed over in a folder: it must not hold the
    // folder's real containers hostage.
    void file(const fs::folder& in, const fs::path& name, bool in_a_folder) override {
        if (!in_a_folder)
            restore_file(in, name, taken::as_named);
        else if (container::passes_name_test(name))
            restore_file(in, name, taken::by_name);
    }
    // What it restored in the folder no longer needs telling apart from a scrub's dummy.
    void leave_folder() override {
        restored_here_.clear();
        finish_restores();
    }
    void finish_after(error& failure) override { finish_restores_after(failure); }
    // The restored files stay beside their containers, losing nothing.
    void finish_quietly() noexcept override {}

  private:
    // What decryption makes of a file: the one the user named (a failure to read it as a
    // container ends the run), or one a folder's walk found by its name.
    enum class taken { as_named, by_name };

    // Restores one container, telling the observer, which may stop the run before it. A file
    // taken by_name that is no container, may not be read or stores a refused name is passed
    // over untouched and the run goes on.
    void restore_file(const fs::folder& in, const fs::path& name, taken how);
    // When the disk is full and restored files wait for their folder's flush, finishes those
    // (freeing their containers' room) and tries once more. False when the file was passed over.
    bool restore_one(const fs::folder& in, const fs::path& name, taken how);
    bool restore_once(const fs::folder& in, const fs::path& name, taken how);
    bool already_restored(const fs::folder& in, const fs::path& restored_name,
                          const std::optional<fs::identity>& there, fs::file& box,
                          const container::layout& found);
    void take_scrub_dummy(const fs::folder& in, const fs::path& restored_name,
                          const fs::identity& there);
    // Flushes the folder of the restored files placed so far, then deletes their containers.
    void finish_restores();
    // The same while the failure that ended the run propagates; a second failure is kept on the
    // first, and a container that can't go stays beside its restored file, losing nothing.
    void finish_restores_after(error& first) noexcept;

    // Containers whose restored files are in place in this folder, not yet flushed.
    struct unflushed {
        fs::path name;
        sighting seen;
    };
    const fs::folder* unflushed_folder_ = nullptr;
    std::vector<unflushed> unflushed_;
    // Names in the folder in hand that this run restored, or found restored, holding as many
    // bytes as a scrub's dummy may: they are no dummies.
    std::vector<fs::path> restored_here_;
};

void restoring::restore_file(const fs::folder& in, const fs::path& name, taken how) {
    const fs::path file = in / name;
    stop_if_asked(file);
    if (watch_) watch_->file_started(file);
    const fs::serving serves(file);
    if (restore_one(in, name, how) && watch_) watch_->file_finished(file);
}

bool restoring::restore_one(const fs::folder& in, const fs::path& name, taken how) {
    try {
        return restore_once(in, name, how);
    } catch (error& failure) {
        tell_left_behind(failure);
        if (failure.kind() != errc::disk_full || failure.then() || unflushed_.empty()) throw;
        finish_restores();
        return restore_once(in, name, how);
    }
}

bool restoring::restore_once(const fs::folder& in, const fs::path& name, taken how) {
    const fs::path container_path = in / name;
    // A claim left by a placement goes; any other empty file is the user's and is passed over
    // as no container.
    if (is_claim_left(in, name)) {
        fs::remove(in, name);
        return false;
    }
    sighting seen;
    {
        fs::file box;
        container::layout found;
        fs::path stored;
        try {
            box = open_seen(in, name, seen);
            found = container::read_layout(box);
            stored = container::name_to_restore(found.stored_name, container_path);
        } catch (const error& failure) {
            const std::optional<passed_over::why> why =
                how == taken::by_name ? container::passed_over_as(failure, container_path)
                                      : std::nullopt;
            if (!why) throw;
            passed({container_path, *why, failure.reason()});
            return false;
        }
        const std::optional<fs::identity> there = fs::look(in, stored);
        if (already_restored(in, stored, there, box, found)) {
            if (dummy_sized(there->size)) restored_here_.push_back(stored);
        } else {
            if (there) take_scrub_dummy(in, stored, *there);
            pending_file restored(in, container_path, left_behind_,
                                  "the restored (plain) contents as far as they were written");
            char* out = buffer(chunk_size);
            for (chunks read(box, found.payload_offset, found.payload_size, cipher_,
                             chunks::way::decipher, container_path, "the container shrank");
                 read.more();) {
                restored.write(out, read.next(out));
                chunk_done(container_path, read.done(), found.payload_size);
            }
            restored.set_attributes(box.attributes_now());
            const fs::path placed_as = restored.place(
                [&](unsigned attempt) -> std::optional<fs::path> {
                    if (attempt == restore_name_tries) return std::nullopt;
                    return fs::numbered(stored, attempt);
                },
                pending_file::folder_flush::by_caller);
            if (dummy_sized(whole_blocks(found.payload_size))) restored_here_.push_back(placed_as);
        }
    }  // the container is closed here: Windows won't delete an open file
    // Deleted once the folder holds the restored file durably: one flush for several files.
    unflushed_folder_ = &in;
    unflushed_.push_back({name, seen});
    if (unflushed_.size() == restores_per_folder_flush) finish_restores();
    return true;
}

// Whether the restored name already holds what this container restores to, less up to 15 of
// the trailing spaces that completed its last block: a restored file whose container a stopped
// run did not get to delete, or the source itself when an encryption was stopped before its
// deletion (the source never held the padding).
bool restoring::already_restored(const fs::folder& in, const fs::path& restored_name,
                                 const std::optional<fs::identity>& there, fs::file& box,
                                 const container::layout& found) {
    const std::uint64_t restored_size = whole_blocks(found.payload_size);
    // Only a file of its own whose padded length is the restored one; a link is not the
    // restored file.
    if (!there || whole_blocks(there->size) != restored_size ||
        fs::look(in, restored_name, true) != there)
        return false;
    const std::uint64_t present_size = there->size;
    fs::file existing = fs::open_source(in, restored_name);
    char* decrypted = buffer(2 * chunk_size);
    char* present = decrypted + chunk_size;
    for (chunks read(box, found.payload_offset, found.payload_size, cipher_, chunks::way::decipher,
                     box.where(), "the container shrank");
         read.more();) {
        const std::uint64_t done = read.done();
        const std::size_t blocks = read.next(decrypted);
        // What the file holds of these blocks; past its end the restored bytes must be spaces.
        const std::size_t held = static_cast<std::size_t>(
            std::min<std::uint64_t>(blocks, present_size - std::min(present_size, done)));
        if (existing.read_at(done, present, held) != held ||
            std::memcmp(decrypted, present, held) != 0 ||
            std::any_of(decrypted + held, decrypted + blocks, [](char c) { return c != ' '; }))
            return false;
    }
    char probe;
    if (existing.read_at(present_size, &probe, 1) != 0) return false;  // it grew meanwhile
    existing.sync();  // it must outlast its container
    return true;
}

// A scrub cut short (a killed run, a power cut) leaves its dummy under the deleted source's
// name: empty, or holding the scrub pattern. Restoring beside it would make a numbered copy on
// every later decryption, so it goes first, and the restored file is placed as usual, never
// replacing anything. Only a regular file of exactly those bytes goes, checked under a read
// lease so that no program writing to it meanwhile loses what it writes; a file this run
// restored itself is no dummy. An empty file of the user's under that very name would go too:
// it held nothing, and the name then holds the file of that name the user encrypted.
void restoring::take_scrub_dummy(const fs::folder& in, const fs::path& restored_name,
                                 const fs::identity& there) {
    if (!dummy_sized(there.size) ||
        std::find(restored_here_.begin(), restored_here_.end(), restored_name) !=
            restored_here_.end() ||
        fs::look(in, restored_name, true) != there)  // a link is no dummy
        return;
    fs::lease held;
    try {
        held = fs::lease::take(in, restored_name);
    } catch (const error& failure) {
        if (failure.kind() == errc::in_use) return;  // another program is writing to it
        throw;
    }
    {
        fs::file dummy = fs::open_source(in, restored_name);
        char bytes[scrub_pattern.size() + 1];
        const std::size_t got = dummy.read_at(0, bytes, sizeof bytes);
        if (got != there.size || std::string_view(bytes, got) != scrub_pattern.substr(0, got) ||
            dummy.look() != there)
            return;
    }  // closed before its deletion: Windows won't delete an open file
    if (held.broken() || fs::look(in, restored_name) != there) return;
    fs::remove(in, restored_name);
}

void restoring::finish_restores() {
    if (unflushed_.empty()) return;
    const fs::folder& in = *unflushed_folder_;
    fs::sync(in);
    std::optional<fs::path> changed;
    // Containers this loop deleted: another name of one of them (a hard link, as a backup made
    // with cp -al leaves) saw its change time move with that deletion, which is no one else's.
    std::vector<fs::identity> deleted;
    while (!unflushed_.empty()) {
        unflushed& next = unflushed_.front();
        if (std::any_of(deleted.begin(), deleted.end(), [&](const fs::identity& gone) {
                return gone.same_file(next.seen.contents);
            }))
            forgive_own_deletion(in, next.name, next.seen);
        if (still_as_seen(in, next.name, next.seen)) {
            fs::remove(in, next.name);
            deleted.push_back(next.seen.contents);
        } else if (!changed) {
            changed = in / next.name;  // both stay: the restored file and the changed container
        }
        unflushed_.erase(unflushed_.begin());
    }
    unflushed_folder_ = nullptr;
    if (changed) throw_changed(*changed);
}

void restoring::finish_restores_after(error& first) noexcept {
    try {
        finish_restores();
    } catch (const error& second) {
        first.set_then(second);
    } catch (...) {
    }
    unflushed_.clear();
    unflushed_folder_ = nullptr;
}

}  // namespace

std::unique_ptr<run> restoration(std::string_view key, observer* watch) {
    return std::make_unique<restoring>(key, watch);
}

}  // namespace aes
