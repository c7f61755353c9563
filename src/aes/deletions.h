// The ordered deletion worker: sources deleted and their names scrubbed on a thread of its own,
// apart from the encryption that queues them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "run.h"
#include "tools.h"

namespace aes {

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

// Runs deletions on a thread of its own, one after another in the order given, while the run
// reads, enciphers and writes the next files. The first failure stops it: the deletions given
// after it are not run, and the run takes them back with the failure.
//
// What it buys: a small file's deletion and 200 to 300 scrub cycles are most of its encryption,
// and here they no longer wait for the next files' reading, writing and flushing. With one folder
// flush for several containers beside it, 2,000 files of 4 KiB encrypted in 0.91 × the time of
// the engine before it (0.63 × on a busier disk), as fast as their deletions and scrubs alone
// (0.98 ×), which can't overlap each other without breaking the failure order (BENCHMARKS.md).
class scrubber {
  public:
    scrubber() : worker_([this] { work(); }) {}
    // The run waits for every deletion before their folder closes: any still queued here are
    // dropped, their sources kept beside their containers.
    ~scrubber();
    scrubber(const scrubber&) = delete;
    scrubber& operator=(const scrubber&) = delete;

    // The run writes a file from before its creation until its container is placed: a deletion
    // that meets a full disk waits for that write to end (the run gives it up, see wants_room)
    // and tries again, as one file after another would have had the room.
    void writing(bool now);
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
    void await_dummy_after(std::uint64_t since);
    // Queues job, waiting while max_queued_scrubs are queued; after a failure only keeps it.
    void give(deletion job);
    // Waits until every deletion given has run, or one has failed.
    void wait();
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
    std::exception_ptr take_failure(std::vector<deletion>& not_run);

  private:
    void work();
    // Waits until the run's write in flight has ended; true once it has (false when the run ends
    // first).
    bool room_made();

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

}  // namespace aes
