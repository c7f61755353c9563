// Encryption deletes and scrubs each source on a worker thread while the next files are read,
// written and placed. Whatever happens there, the disk ends as handling one file after another
// would leave it: the files before a failure done, the failing one as the failure rules say, the
// later ones untouched however far their writing had got.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "aes.h"
#include "faults.h"
#include "temp_folder.h"

namespace {

using namespace testing_support;
const std::string password = "overlap";
constexpr int files = 8;

// files files in t, and the observer's account of a run over them.
struct overlap_run : aes::observer {
    temp_folder folder;
    stdfs::path t = folder / "t";
    std::vector<stdfs::path> started, finished;
    std::function<bool()> stop = [] { return false; };

    overlap_run() {
        for (int i = 0; i < files; ++i)
            write_file(t / ("f" + std::to_string(i)), pattern_bytes(100 + i, i));
    }
    void file_started(const stdfs::path& file) override { started.push_back(file); }
    void file_finished(const stdfs::path& file) override { finished.push_back(file); }
    bool stop_requested() override { return stop(); }

    // The first done files handed out are in their containers, their names gone; the rest lie
    // as they were, with no container, temporary file or dummy beside them. The observer heard
    // the first heard_finished of them finish, in order.
    void expect_done_then_untouched(std::size_t done, std::size_t heard_finished) const {
        ASSERT_GE(started.size(), done);
        const auto names = names_in(t);
        std::size_t containers = 0;
        for (const std::string& name : names) {
            if (is_container_name(name)) {
                ++containers;
                continue;
            }
            const auto at = std::find(started.begin(), started.end(), t / name);
            EXPECT_TRUE(at == started.end() || at - started.begin() >= std::ptrdiff_t(done))
                << name << " is still there";
            EXPECT_EQ(read_file(t / name),
                      pattern_bytes(100 + std::stoi(name.substr(1)), std::stoi(name.substr(1))))
                << name;
        }
        EXPECT_EQ(containers, done);
        EXPECT_EQ(names.size(), std::size_t{files});
        EXPECT_EQ(finished,
                  std::vector<stdfs::path>(started.begin(), started.begin() + heard_finished));
    }
};

// The first file's scrub fails only once later files' containers are placed and the next one's
// temporary file is being written: those containers are taken away again and the temporary
// file removed, so the later files are untouched, as if the run had stopped at the first.
TEST(Overlap, AScrubFailingAfterLaterFilesWereWrittenLeavesThemUntouched) {
    overlap_run run;
    std::mutex lock;
    std::condition_variable moved;
    int moves = 0, temporaries = 0, moves_before_failing = -1;
    {
        scoped_fault_hook fail(
            [&](const aes::fs::call& c) {
                std::unique_lock hold(lock);
                if (c.what == aes::operation::move) ++moves;
                const bool temporary = is_temporary_name(c.target.filename().string());
                if (c.what == aes::operation::create && temporary) ++temporaries;
                moved.notify_all();
                if (c.what != aes::operation::create || temporary || moves_before_failing >= 0)
                    return 0;
                // The first scrub dummy, of the first file, on the worker, while the run goes on
                // with the next files.
                moved.wait_for(hold, std::chrono::seconds(20),
                               [&] { return moves >= 4 && temporaries >= 5; });
                moves_before_failing = moves;
                return io_failure;
            },
            hook_calls::as_they_come);
        const aes::error e = error_of([&] { aes::encode(run.t, password, &run); });
        EXPECT_EQ(e.kind(), aes::errc::io_error);
        EXPECT_EQ(e.failed_operation(), aes::operation::create);
        EXPECT_EQ(e.path(), run.started.front());
        // The faces name the last file started as the one in hand: it is the failing one.
        EXPECT_EQ(run.started.back(), e.path());
    }
    EXPECT_GE(moves_before_failing, 4) << "the later files were not written beside the scrub";
    run.expect_done_then_untouched(1, 0);
}

// A stop between files waits for the deletions still running: when the run returns, every file
// started is in its container with its name scrubbed, and the observer has heard each finish.
TEST(Overlap, AStopWaitsForTheScrubsInFlight) {
    overlap_run run;
    std::atomic<int> scrub_creates = 0;
    std::size_t finished_at_stop = 0;
    run.stop = [&] {
        if (run.started.size() < 3) return false;
        finished_at_stop = run.finished.size();
        return true;
    };
    {
        // Slower scrubs, so that the stop comes while they run.
        scoped_fault_hook slow([&](const aes::fs::call& c) {
            if (c.what == aes::operation::create &&
                !is_temporary_name(c.target.filename().string())) {
                ++scrub_creates;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            return 0;
        });
        EXPECT_EQ(failure_of([&] { aes::encode(run.t, password, &run); }), aes::errc::cancelled);
    }
    EXPECT_LT(finished_at_stop, 3u) << "no scrub was in flight at the stop";
    EXPECT_GE(scrub_creates, 3 * 200);
    run.expect_done_then_untouched(3, 3);
}

#ifndef _WIN32  // Windows shares a source being read for reading only: windows_test.cpp
// A file changed after it was read and its container placed, before its deletion on the worker:
// the deletion sees it, takes the container away and fails; the new version stays, the files
// before are done, and the later ones, written meanwhile, are untouched.
TEST(Overlap, AChangeFoundBeforeTheDeletionLeavesTheNewVersion) {
    overlap_run run;
    stdfs::path changed;
    {
        scoped_fault_hook change([&](const aes::fs::call& c) {
            // The second file's container is placed: change its source.
            if (c.what == aes::operation::move && run.started.size() == 2 && changed.empty()) {
                changed = run.started.back();
                write_file(changed, "the new version");
            }
            return 0;
        });
        const aes::error e = error_of([&] { aes::encode(run.t, password, &run); });
        EXPECT_EQ(e.kind(), aes::errc::changed_while_read);
        EXPECT_EQ(e.path(), changed);
    }
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(read_file(changed), "the new version");
    write_file(changed, pattern_bytes(100 + std::stoi(changed.filename().string().substr(1)),
                                      std::stoi(changed.filename().string().substr(1))));
    run.expect_done_then_untouched(1, 1);
}

// Two names of one file: the second is read only once the first is deleted, as one file after
// another would, since that deletion changes what the second's check before its own deletion
// sees. Both are encrypted, and both come back.
TEST(Overlap, HardLinksToOneFileAreBothEncrypted) {
    temp_folder folder;
    const stdfs::path t = folder / "t";
    write_file(t / "a", "shared");
    stdfs::create_hard_link(t / "a", t / "b");
    write_file(t / "c", "own");
    {
        // The first name's deletion comes late, so that the second would be read before it.
        std::atomic<bool> delayed = false;
        scoped_fault_hook late(
            [&](const aes::fs::call& c) {
                const std::string name = c.target.filename().string();
                if (c.what == aes::operation::remove && (name == "a" || name == "b") &&
                    !delayed.exchange(true))
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return 0;
            },
            hook_calls::as_they_come);
        aes::encode(t, password);
    }
    const auto names = names_in(t);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), is_container_name), 3);
    EXPECT_EQ(names.size(), 3u);
    aes::decode(t, password);
    EXPECT_EQ(tree_of(t),
              (std::map<std::string, std::string>{
                  {"a", padded("shared")}, {"b", padded("shared")}, {"c", padded("own")}}));
}
#endif

}  // namespace
