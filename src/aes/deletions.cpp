// Deleting a source and scrubbing its name, one file after another on the worker's thread.
#include "deletions.h"

#include <functional>
#include <iterator>
#include <random>
#include <utility>

namespace aes {
namespace {

// Sources waiting for their deletion and scrub: a few paths each, so memory stays small.
constexpr std::size_t max_queued_scrubs = 64;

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

}  // namespace

scrubber::~scrubber() {
    {
        const std::lock_guard hold(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void scrubber::writing(bool now) {
    {
        const std::lock_guard hold(lock_);
        writing_ = now;
    }
    changed_.notify_all();
}

void scrubber::await_dummy_after(std::uint64_t since) {
    std::unique_lock hold(lock_);
    ++awaiting_dummy_;
    changed_.wait(hold, [&] { return !running_ || dummies_ > since || wants_room_ || failure_; });
    --awaiting_dummy_;
}

void scrubber::give(deletion job) {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return queue_.size() < max_queued_scrubs || failure_; });
    queue_.push_back(std::move(job));
    changed_.notify_all();
}

void scrubber::wait() {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return !running_ && (queue_.empty() || failure_); });
}

std::exception_ptr scrubber::take_failure(std::vector<deletion>& not_run) {
    const std::lock_guard hold(lock_);
    not_run.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    return std::exchange(failure_, nullptr);
}

void scrubber::work() {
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

bool scrubber::room_made() {
    std::unique_lock hold(lock_);
    wants_room_ = true;
    changed_.notify_all();  // a run waiting to place its container gives it up
    changed_.wait(hold, [&] { return !writing_ || ending_; });
    wants_room_ = false;
    return !ending_;
}

}  // namespace aes
