// encode and decode: the steps for one file, in order.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "aes.h"
#include "cipher.h"
#include "container.h"
#include "pending_file.h"
#include "tools.h"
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
// Restored files, or containers, moved into one folder before it is flushed once for all of them.
constexpr std::size_t restores_per_folder_flush = 32;
constexpr std::size_t containers_per_folder_flush = 32;
// Sources waiting for their deletion and scrub: a few paths each, so memory stays small.
constexpr std::size_t max_queued_scrubs = 64;
// Free space below which a container waits for the scrub beside it to show it has room.
constexpr std::uint64_t little_room = std::uint64_t{1} << 20;

std::uint64_t whole_blocks(std::uint64_t size) {
    return (size + block_size - 1) / block_size * block_size;
}

// Whether a file of this size may be a scrub's dummy: empty, or holding the pattern.
bool dummy_sized(std::uint64_t size) { return size == 0 || size == scrub_pattern.size(); }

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

// An empty file under a drawn container name: what a placement cut short after it claimed the
// name leaves (fs::move_no_replace). It holds nothing to encrypt or restore.
bool is_claim_left(const fs::folder& in, const fs::path& name) {
    if (!container::has_drawn_shape(name)) return false;
    const std::optional<fs::identity> there = fs::look(in, name);
    return there && there->size == 0;
}

[[noreturn]] void throw_changed(const fs::path& file) {
    throw error(errc::changed_while_read, file,
                "it was changed, replaced or moved while the run had it in hand; it is left as it "
                "is now");
}

// Where another program wrote under a name the run was scrubbing: its file stays, the scrub ends.
[[noreturn]] void throw_taken_over(const fs::path& file) {
    throw error(errc::in_use, file,
                "another program wrote under its name while the name was scrubbed; its file is "
                "left there",
                operation::remove);
}

// Short-lived dummies under the name of a deleted file, left of them counted down as each is
// gone, so that a scrub cut short by a full disk can go on where it stopped: with the dummy it had
// written and not yet deleted, if any.
void scrub(const fs::folder& in, const fs::path& name, int& left,
           std::optional<fs::identity>& written, const std::function<void()>& dummy_written) {
    for (; left > 0; --left) {
        if (!written) {
            fs::file dummy;
            try {
                dummy = fs::create_new(in, name);
            } catch (const error& failure) {
                if (failure.kind() == errc::name_clash) throw_taken_over(in / name);
                throw;
            }
            try {
                dummy.write(scrub_pattern.data(), scrub_pattern.size());
                dummy_written();
                written = dummy.look();
            } catch (const error&) {
                // A dummy left behind would take the name that decryption restores to.
                dummy = fs::file{};
                fs::remove_quietly(in, name);
                throw;
            }
        }
        // Deleted only while it holds what the scrub wrote, and with no other program opening it
        // for writing meanwhile (one appending to a log under this name, say): its file stays.
        const fs::lease held = fs::lease::take(in, name);
        std::optional<fs::identity> there;
        try {
            there = fs::look(in, name);
        } catch (const error&) {
            // Still the run's own, as far as can be seen: no lease here shows otherwise.
            const std::optional<fs::identity> leased = held.held();
            if (!leased || leased->inode == written->inode) fs::remove_quietly(in, name);
            written.reset();
            throw;
        }
        // The same file of this folder, holding 31 bytes: an append would show in the size.
        // (Only the file ID: over a network share a look by name may miss the volume's serial.)
        if (!there || there->inode != written->inode || there->size != scrub_pattern.size() ||
            written->size != scrub_pattern.size() || held.broken())
            throw_taken_over(in / name);
        fs::remove(in, name);
        written.reset();
        if (held.broken()) throw_taken_over(in / name);
    }
}

// What follows a container's placing once its folder is flushed: the source goes, but only if it
// is still the very file that was read, and then its name is scrubbed.
struct deletion {
    const fs::folder* in = nullptr;
    fs::path name;       // the source
    fs::path container;  // its placed container
    sighting seen;
    bool deleted = false;
    bool taken_back = false;  // the container went again: the source stays, nothing to retry
    int scrub_left = -1;      // dummies still to make; drawn when the scrub begins
    std::optional<fs::identity> dummy;  // written and not yet deleted
};

[[noreturn]] void throw_in_use(const fs::path& file) {
    throw error(
        errc::in_use, file,
        "another program opened it for writing as it was to be deleted; it is left as it is",
        operation::remove);
}

// Deletes and scrubs; called again after a full disk, it goes on from where it stopped.
void delete_and_scrub(deletion& job, const std::function<void()>& dummy_written) {
    const fs::folder& in = *job.in;
    if (!job.deleted) {
        // Unless the source is still what was read, and no other program has it open for
        // writing, the container holds what is no longer the user's file, and must not stay.
        fs::lease held;
        bool unchanged = false;
        try {
            held = fs::lease::take(in, job.name);
            unchanged = still_as_seen(in, job.name, job.seen);
        } catch (const error&) {
            job.taken_back = true;
            fs::remove_quietly(in, job.container);
            throw;
        }
        if (!unchanged || held.broken()) {
            job.taken_back = true;
            fs::remove(in, job.container);
            if (held.broken()) throw_in_use(in / job.name);
            throw_changed(in / job.name);
        }
        fs::remove(in, job.name);
        job.deleted = true;
        // Came as it was deleted: what it writes goes to the deleted file.
        if (held.broken())
            throw error(errc::in_use, in / job.name,
                        "another program opened it for writing as it was deleted; the container "
                        "holds it as it was read, not what that program writes now",
                        operation::remove);
    }
    if (job.scrub_left < 0) {
        thread_local std::mt19937 draw{std::random_device{}()};
        job.scrub_left = std::uniform_int_distribution<int>(200, 300)(draw);
    }
    scrub(in, job.name, job.scrub_left, job.dummy, dummy_written);
}

// Runs deletions on a thread of its own, one after another in the order given, while the run
// reads, enciphers and writes the next files. The first failure stops it: the deletions given
// after it are not run, and the run takes them back with the failure.
class scrubber {
  public:
    scrubber() : worker_([this] { work(); }) {}
    // The run waits for every deletion before their folder closes: any still queued here are
    // dropped, their sources kept beside their containers.
    ~scrubber() {
        {
            const std::lock_guard hold(lock_);
            ending_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    scrubber(const scrubber&) = delete;
    scrubber& operator=(const scrubber&) = delete;

    // The run writes a file from before its creation until its container is placed: a deletion
    // that meets a full disk waits for that write to end (the run gives it up, see wants_room)
    // and tries again, as one file after another would have had the room.
    void writing(bool now) {
        {
            const std::lock_guard hold(lock_);
            writing_ = now;
        }
        changed_.notify_all();
    }
    bool wants_room() const {
        const std::lock_guard hold(lock_);
        return wants_room_;
    }
    // Dummies written so far, all told.
    std::uint64_t dummies() const {
        const std::lock_guard hold(lock_);
        return dummies_;
    }
    // Before a container is placed: waits until the scrub in progress, if any, has written a
    // dummy since the container's last write (dummies was since), or has met a full disk. Once
    // one has, the scrub has the room it needs until the run writes again.
    void await_dummy_after(std::uint64_t since) {
        std::unique_lock hold(lock_);
        ++awaiting_dummy_;
        changed_.wait(hold,
                      [&] { return !running_ || dummies_ > since || wants_room_ || failure_; });
        --awaiting_dummy_;
    }
    // Queues job, waiting while max_queued_scrubs are queued; after a failure only keeps it.
    void give(deletion job) {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return queue_.size() < max_queued_scrubs || failure_; });
        queue_.push_back(std::move(job));
        changed_.notify_all();
    }
    // Waits until every deletion given has run, or one has failed.
    void wait() {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return !running_ && (queue_.empty() || failure_); });
    }
    // Deletions run to the end so far, all told.
    std::size_t done() const {
        const std::lock_guard hold(lock_);
        return done_;
    }
    // Nothing queued: the deletion running, if any, is the last.
    bool running_dry() const {
        const std::lock_guard hold(lock_);
        return queue_.empty();
    }
    bool failed() const {
        const std::lock_guard hold(lock_);
        return failure_ != nullptr;
    }
    // After a failure, once wait has returned: the failure, and the deletions not run, in order.
    // The scrubber then runs what it is given again.
    std::exception_ptr take_failure(std::vector<deletion>& not_run) {
        const std::lock_guard hold(lock_);
        not_run.assign(std::make_move_iterator(queue_.begin()),
                       std::make_move_iterator(queue_.end()));
        queue_.clear();
        return std::exchange(failure_, nullptr);
    }

  private:
    void work() {
        std::unique_lock hold(lock_);
        for (;;) {
            changed_.wait(hold, [&] { return ending_ || (!queue_.empty() && !failure_); });
            if (ending_) return;
            deletion job = std::move(queue_.front());
            queue_.pop_front();
            running_ = true;
            hold.unlock();
            const fs::serving serves(*job.in / job.name);
            std::exception_ptr failure;
            // A full disk again with no step done since is the run's failure.
            std::optional<int> full_at;
            for (bool again = true; again;) {
                again = false;
                const int step = job.deleted ? job.scrub_left : -2;
                try {
                    delete_and_scrub(job, [&] {
                        bool awaited = false;
                        {
                            const std::lock_guard counting(lock_);
                            ++dummies_;
                            awaited = awaiting_dummy_ > 0;
                        }
                        // Only when awaited: a wake-up of the run for each of the 200 to 300
                        // dummies of every file cost small files a third of their time.
                        if (awaited) changed_.notify_all();
                    });
                } catch (const error& met) {
                    failure = std::current_exception();
                    if (met.kind() == errc::disk_full && !job.taken_back && full_at != step) {
                        full_at = step;
                        again = room_made();
                    }
                } catch (...) {
                    failure = std::current_exception();
                }
                if (again) failure = nullptr;
            }
            hold.lock();
            running_ = false;
            if (failure)
                failure_ = failure;
            else
                ++done_;
            changed_.notify_all();
        }
    }

    // Waits until the run's write in flight has ended; true once it has (false when the run ends
    // first).
    bool room_made() {
        std::unique_lock hold(lock_);
        wants_room_ = true;
        changed_.notify_all();  // a run waiting to place its container gives it up
        changed_.wait(hold, [&] { return !writing_ || ending_; });
        wants_room_ = false;
        return !ending_;
    }

    mutable std::mutex lock_;
    std::condition_variable changed_;  // for the worker and for the run alike
    std::deque<deletion> queue_;
    bool running_ = false;
    bool writing_ = false;
    bool wants_room_ = false;
    std::uint64_t dummies_ = 0;
    int awaiting_dummy_ = 0;  // runs in await_dummy_after
    bool ending_ = false;
    std::size_t done_ = 0;
    std::exception_ptr failure_;
    std::thread worker_;  // last: started once the rest is made
};

// Keeps the first second failure met on the way.
void attach(error& first, const error& second) {
    if (!first.then()) first.set_then(second);
}

// Whether the observer asks to stop: for waiting on another run's lock.
std::function<bool()> stop_asked(observer* watch) {
    return [watch] { return watch && watch->stop_requested(); };
}

class run {
  public:
    enum class direction { encrypting, decrypting };
    run(std::string_view key, observer* watch, direction way)
        : cipher_(padding(key)), watch_(watch) {
        buffer_.resize(chunk_size + head_room);
        if (way == direction::encrypting) scrubber_.emplace();
    }

    // What decryption makes of a file: the one the user named (a failure to read it as a
    // container ends the run), or one a folder's walk found by its name.
    enum class taken { as_named, by_name };

    void passed(const passed_over& entry) {
        if (watch_) watch_->entry_passed_over(entry);
    }

    // Encrypts one file up to its placed container; its source's deletion and scrub follow on
    // the scrubber once its folder is flushed. The observer hears of the file's start here and of
    // its end once its deletion is done, in file order, always on this thread.
    void encrypt_file(const fs::folder& in, const fs::path& name);
    // Flushes the folder of the containers placed so far, hands their sources to the scrubber and
    // waits for every deletion: called before a folder closes, and before the run ends. Throws the
    // failure of the first file in file order that failed, having left the disk as handling the
    // files one at a time would have left it at that failure.
    void finish_placed();
    // The same after the file in hand failed or the run was stopped there: the files before it
    // are finished as they would have been before it was reached. A failure of one of them is
    // then the run's, with this one attached.
    void finish_placed_after(const error& failure);
    // The same, quietly, while a failure that is no aes::error propagates.
    void finish_placed_quietly() noexcept;
    // Restores one container, telling the observer, which may stop the run before it. A file
    // taken by_name that is no container, may not be read or stores a refused name is passed
    // over untouched and the run goes on.
    void restore_file(const fs::folder& in, const fs::path& name, taken how);
    // Flushes the folder of the restored files placed so far, then deletes their containers.
    void finish_restores();
    // The same as the run leaves a folder: what it restored there no longer needs telling apart
    // from a scrub's dummy.
    void leave_folder() {
        restored_here_.clear();
        finish_restores();
    }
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
    // When the disk is full and restored files wait for their folder's flush, finishes those
    // (freeing their containers' room) and tries once more. False when the file was passed over.
    bool restore_one(const fs::folder& in, const fs::path& name, taken how);
    bool restore_once(const fs::folder& in, const fs::path& name, taken how);
    void encrypt_one(const fs::folder& in, const fs::path& name);
    void encrypt_once(const fs::folder& in, const fs::path& name);
    // Whether a file handed to the scrubber or waiting for its folder's flush is this one: a
    // hard link, or a link to it. Its deletion changes what a look at this one sees.
    bool in_flight(const fs::identity& contents) const;
    // Gives up the container in writing when a scrub waits for room (scrubber::writing).
    void give_room_if_wanted(const fs::path& file) const;
    // Flushes the folder of the containers placed so far and hands their sources to the
    // scrubber.
    void hand_over();
    [[noreturn]] void folder_flush_failed(const error& failure);
    // After a deletion failed: takes away the containers of every file after it, placed but
    // with its source still there, and throws that failure, with later attached if given.
    [[noreturn]] void give_up(const error* later = nullptr);
    // Tells the observer of the deletions done since it was last told.
    void tell_finished();
    // Tells the observer of the file now in hand; also of an earlier one again, when a failure
    // that ends the run belongs to it, so that what the faces name as the file in hand is the
    // failing one.
    void tell_started(const fs::path& file) {
        if (file == last_started_) return;
        last_started_ = file;
        if (watch_) watch_->file_started(file);
    }
    // Tells failure of the temporary file the file in hand left behind, if any, as its second
    // failure.
    void tell_left_behind(error& failure) {
        if (!left_behind_) return;
        error left = std::move(*left_behind_);
        left_behind_.reset();
        if (failure.then()) left.set_then(*failure.then());
        failure.set_then(left);
    }
    bool already_restored(const fs::folder& in, const fs::path& restored_name,
                          const std::optional<fs::identity>& there, fs::file& box,
                          const container::layout& found);
    void take_scrub_dummy(const fs::folder& in, const fs::path& restored_name,
                          const fs::identity& there);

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
    // Names in the folder in hand that this run restored, or found restored, holding as many
    // bytes as a scrub's dummy may: they are no dummies.
    std::vector<fs::path> restored_here_;

    // Encryption: containers placed in placing_in_ whose folder is not flushed yet, and the files
    // handed to the scrubber that the observer has not yet heard finished, each in file order.
    struct placed {
        fs::path file;
        fs::path name;
        fs::path container;
        sighting seen;
    };
    struct handed {
        fs::path file;
        fs::identity contents;
    };
    std::optional<scrubber> scrubber_;
    const fs::folder* placing_in_ = nullptr;
    std::vector<placed> placed_;
    std::deque<handed> handed_;
    std::size_t told_finished_ = 0;
    fs::path last_started_;
    // A temporary file the file in hand left behind, its folder forbidding its removal.
    std::optional<error> left_behind_;
};

void run::encrypt_file(const fs::folder& in, const fs::path& name) {
    const fs::path file = in / name;
    tell_finished();
    if (scrubber_->failed()) give_up();
    if (watch_ && watch_->stop_requested())
        throw error(errc::cancelled, file, "stopped before this file");
    tell_started(file);
    const fs::serving serves(file);
    encrypt_one(in, name);
}

void run::encrypt_one(const fs::folder& in, const fs::path& name) {
    try {
        encrypt_once(in, name);
    } catch (error& failure) {
        tell_left_behind(failure);
        // Out of room for the container: the sources waiting for their deletion free theirs.
        const operation failed = failure.failed_operation();
        const bool writing = failed == operation::create || failed == operation::write ||
                             failed == operation::flush || failed == operation::set_attributes ||
                             failed == operation::move;
        if (failure.kind() != errc::disk_full || !writing || failure.then() ||
            (placed_.empty() && handed_.empty()))
            throw;
        finish_placed();
        encrypt_once(in, name);
    }
}

void run::encrypt_once(const fs::folder& in, const fs::path& name) {
    const fs::path source_path = in / name;
    sighting seen;
    fs::file source = open_seen(in, name, seen);
    if (in_flight(seen.contents)) {
        // Read only once the other name is gone, as one file after another would: its deletion
        // changes this one's change time, which the check before this one's deletion compares.
        source = fs::file{};
        finish_placed();
        source = open_seen(in, name, seen);
    }
    const std::uint64_t size = source.size();
    const std::uint64_t payload_size = whole_blocks(size);
    if (payload_size > container::max_payload)
        throw error(errc::file_too_large, source_path,
                    "a container holds at most 4 GiB less one byte");

    // While the container is written, until it is placed: see scrubber::writing.
    struct writing_now {
        scrubber* scrubs;
        explicit writing_now(scrubber& s) : scrubs(&s) { scrubs->writing(true); }
        ~writing_now() { end(); }
        void end() {
            if (scrubs) std::exchange(scrubs, nullptr)->writing(false);
        }
    } writing(*scrubber_);
    pending_file container_file(in, source_path, left_behind_,
                                "the enciphered container as far as it was written");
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
            give_room_if_wanted(source_path);
            container_file.write(out, used);
            used = 0;
        }
        chunk_done(source_path, offset, size);
    }
    char probe;
    if (source.read_at(size, &probe, 1) != 0)
        throw error(errc::changed_while_read, source_path, "the file grew");
    std::memcpy(out + used, container::tail.data(), container::tail.size());
    give_room_if_wanted(source_path);
    container_file.write(out, used + container::tail.size());
    const std::uint64_t dummies_before = scrubber_->dummies();
    container_file.set_attributes(source.attributes_now());
    source = fs::file{};  // closed before its deletion: Windows won't delete an open file

    // On a nearly full disk, placed only once the scrub beside it is seen to have room left:
    // otherwise, given up.
    if (fs::room_left(in).value_or(0) < little_room) scrubber_->await_dummy_after(dummies_before);
    give_room_if_wanted(source_path);
    const fs::path placed_as = container_file.place(
        [&](unsigned attempt) -> std::optional<fs::path> {
            if (attempt == container_name_draws) return std::nullopt;
            return fs::path(pkname());
        },
        pending_file::folder_flush::by_caller);
    if (scrubber_->wants_room()) {
        // Its writing took the room a scrub needed: one file after another would have written it
        // only after that scrub. Its source is still there, untouched.
        fs::remove(in, placed_as);
        give_room_if_wanted(source_path);
    }
    writing.end();  // before hand_over, which may wait for the scrubber
    placing_in_ = &in;
    placed_.push_back({source_path, name, placed_as, seen});
    // One folder flush for several containers; sooner when the scrubber runs out of work, so
    // that it never waits long for the next sources.
    if (placed_.size() == containers_per_folder_flush || scrubber_->running_dry()) hand_over();
}

void run::give_room_if_wanted(const fs::path& file) const {
    // Thrown as the disk's own refusal: encrypt_one waits for the deletions and tries again.
    if (scrubber_->wants_room())
        throw error(errc::disk_full, file,
                    "no room for a scrub while its container was written; written again after it",
                    operation::write);
}

bool run::in_flight(const fs::identity& contents) const {
    return std::any_of(placed_.begin(), placed_.end(),
                       [&](const placed& p) { return p.seen.contents.same_file(contents); }) ||
           std::any_of(handed_.begin(), handed_.end(),
                       [&](const handed& h) { return h.contents.same_file(contents); });
}

void run::hand_over() {
    if (placed_.empty()) return;
    fs::serving serves;
    for (const placed& p : placed_) serves.add(p.file);
    const fs::folder& in = *placing_in_;
    try {
        fs::sync(in);
    } catch (const error& failure) {
        folder_flush_failed(failure);
    }
    // Only now may the sources go: their containers and the folder are durable.
    for (placed& p : placed_) {
        handed_.push_back({p.file, p.seen.contents});
        deletion job;
        job.in = &in;
        job.name = std::move(p.name);
        job.container = std::move(p.container);
        job.seen = p.seen;
        scrubber_->give(std::move(job));
    }
    placed_.clear();
}

// As if the files had been placed one at a time: the first of them met the failed flush with its
// container beside its source, and the later ones were never reached, so their containers go.
void run::folder_flush_failed(const error& failure) {
    const placed& first = placed_.front();
    error reported(failure.kind(), first.file,
                   failure.reason() + " (while flushing its folder, its container placed as " +
                       first.container.string() + ")",
                   failure.failed_operation());
    // The files handed over before come first.
    scrubber_->wait();
    if (scrubber_->failed()) give_up(&reported);  // first's container goes too then
    for (std::size_t i = 1; i < placed_.size(); ++i) {
        try {
            fs::remove(*placing_in_, placed_[i].container);
        } catch (const error& second) {
            attach(reported, second);  // a container beside its source loses nothing
        }
    }
    placed_.clear();
    tell_finished();
    tell_started(reported.path());
    throw reported;
}

// A deletion failed: one file at a time would have stopped there, before any later file was
// placed. The later files whose containers are placed (flushed or not) still have their sources,
// not yet deleted, so taking those containers away again leaves each as that order would: the
// source alone, untouched. Their temporary files are removed as the run unwinds.
void run::give_up(const error* later) {
    std::vector<deletion> not_run;
    const std::exception_ptr failure = scrubber_->take_failure(not_run);
    std::optional<error> second;
    const auto take_away = [&](const fs::folder& in, const fs::path& container) {
        try {
            fs::remove(in, container);
        } catch (const error& failed) {
            if (!second) second = failed;
        }
    };
    for (const deletion& job : not_run) take_away(*job.in, job.container);
    for (const placed& p : placed_) take_away(*placing_in_, p.container);
    placed_.clear();
    tell_finished();
    // The failure is the file's whose deletion failed, on the scrubber, whichever file the run
    // had in hand by then.
    if (!handed_.empty()) tell_started(handed_.front().file);
    handed_.clear();  // the failed file and those not run: never finished
    try {
        std::rethrow_exception(failure);
    } catch (error& first) {
        if (later && later->kind() != errc::cancelled) attach(first, *later);
        if (second) attach(first, *second);
        throw;
    }
}

void run::tell_finished() {
    const std::size_t done = scrubber_->done();
    for (; told_finished_ < done; ++told_finished_) {
        const fs::path file = std::move(handed_.front().file);
        handed_.pop_front();
        if (watch_) watch_->file_finished(file);
    }
}

void run::finish_placed() {
    if (!scrubber_->failed()) hand_over();
    scrubber_->wait();
    tell_finished();
    if (scrubber_->failed()) give_up();
}

void run::finish_placed_after(const error& failure) {
    if (!scrubber_->failed()) {
        try {
            hand_over();
        } catch (error& earlier) {
            if (failure.kind() != errc::cancelled) attach(earlier, failure);
            throw;
        }
    }
    scrubber_->wait();
    tell_finished();
    if (scrubber_->failed()) give_up(&failure);
}

void run::finish_placed_quietly() noexcept {
    try {
        finish_placed();
    } catch (...) {
    }
    // Whatever happened, nothing runs on past this: the folder may close.
    scrubber_->wait();
}

// Whether the restored name already holds what this container restores to, less up to 15 of
// the trailing spaces that completed its last block: a restored file whose container a stopped
// run did not get to delete, or the source itself when an encryption was stopped before its
// deletion (the source never held the padding).
bool run::already_restored(const fs::folder& in, const fs::path& restored_name,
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
    for (std::uint64_t done = 0; done < found.payload_size;) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunk_size, found.payload_size - done));
        if (box.read_at(found.payload_offset + done, decrypted, want) != want)
            throw error(errc::changed_while_read, box.where(), "the container shrank");
        const std::size_t blocks = static_cast<std::size_t>(whole_blocks(want));
        std::memset(decrypted + want, ' ', blocks - want);
        cipher_.decrypt(decrypted, blocks);
        // What the file holds of these blocks; past its end the restored bytes must be spaces.
        const std::size_t held = static_cast<std::size_t>(
            std::min<std::uint64_t>(blocks, present_size - std::min(present_size, done)));
        if (existing.read_at(done, present, held) != held ||
            std::memcmp(decrypted, present, held) != 0 ||
            std::any_of(decrypted + held, decrypted + blocks, [](char c) { return c != ' '; }))
            return false;
        done += want;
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
void run::take_scrub_dummy(const fs::folder& in, const fs::path& restored_name,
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

void run::restore_file(const fs::folder& in, const fs::path& name, taken how) {
    const fs::path file = in / name;
    if (watch_ && watch_->stop_requested())
        throw error(errc::cancelled, file, "stopped before this file");
    if (watch_) watch_->file_started(file);
    const fs::serving serves(file);
    if (restore_one(in, name, how) && watch_) watch_->file_finished(file);
}

bool run::restore_one(const fs::folder& in, const fs::path& name, taken how) {
    try {
        return restore_once(in, name, how);
    } catch (error& failure) {
        tell_left_behind(failure);
        if (failure.kind() != errc::disk_full || failure.then() || unflushed_.empty()) throw;
        finish_restores();
        return restore_once(in, name, how);
    }
}

bool run::restore_once(const fs::folder& in, const fs::path& name, taken how) {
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

void run::finish_restores() {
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

// A single file named by the user: its folder, opened as the user named it and locked as a walk
// locks it, and its name there.
template <typename Handle>
void in_its_folder(const fs::path& filepath, observer* watch, Handle handle) {
    fs::folder in = fs::folder::open(filepath.parent_path());
    if (!in.lock(stop_asked(watch)))
        throw error(errc::cancelled, in.where(),
                    "stopped while another run was working in this folder");
    handle(in, filepath.filename());
}

}  // namespace

std::string padding(std::string_view text) {
    std::string padded(text);
    padded.resize(whole_blocks(text.size()), ' ');
    return padded;
}

namespace {

// Whether a file encryption is given is already a container, as the survey tells one: its
// name passes the test (in a folder) and it reads as one. A file that can't be read is not:
// the run meets it as any other file.
bool already_encrypted(const fs::folder& in, const fs::path& name, bool in_a_folder) {
    if (in_a_folder && !container::passes_name_test(name)) return false;
    try {
        fs::file box = fs::open_source(in, name);
        container::read_restorable(box);
        return true;
    } catch (const error&) {
        return false;
    }
}

// A claim a placement left is no file of the user's: a container of it would only restore to
// one more empty drawn name. It stays, and decryption takes it away. Left, it loses nothing
// whatever it is; taken here, an empty file of the user's that merely has that shape would go
// without anything asked to be restored. A name that can't be looked at is met as any other.
bool leaves_claim_alone(const fs::folder& in, const fs::path& name) {
    try {
        return is_claim_left(in, name);
    } catch (const error&) {
        return false;
    }
}

void encode_leaving(const std::filesystem::path& filepath, std::string_view key, observer* watch,
                    bool leave_containers) {
    run encrypting(key, watch, run::direction::encrypting);
    // Every failure ends the run while its folder is still open: the deletions in flight there
    // are finished (or the later ones taken back) before the folder closes.
    auto finishing = [&](const auto& step) {
        try {
            step();
        } catch (error& failure) {
            encrypting.finish_placed_after(failure);
            throw;
        } catch (...) {
            encrypting.finish_placed_quietly();
            throw;
        }
    };
    auto one = [&](const fs::folder& in, const fs::path& name, bool in_a_folder) {
        if (leaves_claim_alone(in, name)) return;
        if (leave_containers && already_encrypted(in, name, in_a_folder)) return;
        finishing([&] { encrypting.encrypt_file(in, name); });
    };
    auto leaving = [&](const fs::folder&) { finishing([&] { encrypting.finish_placed(); }); };
    if (fs::is_folder(filepath)) {
        // An observer may throw when told of a passed-over entry too, amid a folder's files.
        walk(filepath,
             {[&](const fs::folder& in, const fs::path& name) { one(in, name, true); },
              [&](const passed_over& entry) { finishing([&] { encrypting.passed(entry); }); },
              leaving, true, stop_asked(watch)});
    } else {
        in_its_folder(filepath, watch, [&](const fs::folder& in, const fs::path& name) {
            one(in, name, false);
            leaving(in);
        });
    }
}

}  // namespace

void encode(const std::filesystem::path& filepath, std::string_view key, observer* watch) {
    encode_leaving(filepath, key, watch, false);
}

void encode_skipping_containers(const std::filesystem::path& filepath, std::string_view key,
                                observer* watch) {
    encode_leaving(filepath, key, watch, true);
}

void decode(const std::filesystem::path& filepath, std::string_view key, observer* watch) {
    run restoring(key, watch, run::direction::decrypting);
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
    auto one = [&](const fs::folder& in, const fs::path& name, run::taken how) {
        finishing([&] { restoring.restore_file(in, name, how); });
    };
    auto leaving = [&](const fs::folder&) { finishing([&] { restoring.leave_folder(); }); };
    if (fs::is_folder(filepath)) {
        // A file that merely has "pk" in its name is passed over: it must not hold the folder's
        // real containers hostage.
        walk(filepath, {[&](const fs::folder& in, const fs::path& name) {
                            if (container::passes_name_test(name))
                                one(in, name, run::taken::by_name);
                        },
                        [&](const passed_over& entry) { restoring.passed(entry); }, leaving, true,
                        stop_asked(watch)});
    } else {
        in_its_folder(filepath, watch, [&](const fs::folder& in, const fs::path& name) {
            one(in, name, run::taken::as_named);
            leaving(in);
        });
    }
}

}  // namespace aes
