// What a power cut leaves of a run's work on a POSIX file system, for tests that cut the power
// before any file operation, as LevelDB's fault-injection test and SQLite's crash tests do. A
// killed process (crash_test.cpp) is kinder: the page cache outlives it, so only a power cut shows
// a missing flush.
//
// The model: a file the run created keeps its bytes up to the size it had at its last flush, and
// none when it was never flushed; a name created, moved or deleted in a folder lasts once that
// folder has been flushed after it. What was on disk before the run is durable.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fs.h"
#include "temp_folder.h"

namespace testing_support {

class power_cut_recorder {
  public:
    // What becomes of deletions no flush of their folder has made durable. A file system may
    // write a folder's entries back on its own, early and in any order, so a deletion can reach
    // the disk before the name that replaces the deleted file: the worst case for a run that
    // deletes a file once its replacement is in place.
    enum class unflushed_deletions { undone, on_disk };

    // tree: where the run works; stash: a folder on the same file system, outside tree, for
    // links to the files the run deletes, so that the deletions can be undone.
    power_cut_recorder(stdfs::path tree, stdfs::path stash)
        : tree_(std::move(tree)), stash_(std::move(stash)) {
        stdfs::create_directories(stash_);
    }
    ~power_cut_recorder() {
        std::error_code ignored;
        stdfs::remove_all(stash_, ignored);
    }
    power_cut_recorder(const power_cut_recorder&) = delete;
    power_cut_recorder& operator=(const power_cut_recorder&) = delete;

    // From the fault hook, one call at a time, before each operation that goes ahead. The
    // operation's effect is read off the disk when the next one of the same thread comes (the
    // engine deletes and scrubs sources on a worker thread beside the run's own), or at the cut.
    void record(const aes::fs::call& c) {
        const std::thread::id thread = std::this_thread::get_id();
        settle(thread);
        pending next{c.what, c.target, c.from ? *c.from : stdfs::path(), false, {}};
        if (c.what == aes::operation::create) {
            next.existed = inode_of(c.target).has_value();  // then the create fails
        } else if (c.what == aes::operation::remove && inode_of(c.target)) {
            next.stashed = stash_ / std::to_string(stashed_count_++);
            if (::link(c.target.c_str(), next.stashed.c_str()) != 0)
                ADD_FAILURE() << "power cut: cannot keep " << c.target
                              << " in the stash: " << std::strerror(errno);
        }
        pending_[thread] = std::move(next);
    }

    // The power goes now: leaves on disk only what the model says lasts. Names newest first,
    // then contents, so that each file is cut where its last name has put it.
    void cut(unflushed_deletions deletions) {
        while (!pending_.empty()) settle(pending_.begin()->first);
        for (auto change = unflushed_.rbegin(); change != unflushed_.rend(); ++change) {
            switch (change->what) {
                case name_change::created:
                    if (inode_of(change->path) == change->inode) unlink_or_fail(change->path);
                    break;
                case name_change::moved:
                    if (inode_of(change->path) == change->inode && !inode_of(change->from) &&
                        ::rename(change->path.c_str(), change->from.c_str()) != 0)
                        ADD_FAILURE() << "power cut: cannot move " << change->path
                                      << " back: " << std::strerror(errno);
                    break;
                case name_change::deleted:
                    if (deletions == unflushed_deletions::undone &&
                        ::link(change->stashed.c_str(), change->path.c_str()) != 0)
                        ADD_FAILURE() << "power cut: cannot bring back " << change->path << ": "
                                      << std::strerror(errno);
                    break;
            }
        }
        unflushed_.clear();
        for (const auto& entry : stdfs::recursive_directory_iterator(tree_)) {
            struct stat info;
            if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            const auto durable = durable_size_.find(info.st_ino);
            if (durable != durable_size_.end() &&
                static_cast<std::uint64_t>(info.st_size) > durable->second &&
                ::truncate(entry.path().c_str(), static_cast<off_t>(durable->second)) != 0)
                ADD_FAILURE() << "power cut: cannot cut " << entry.path()
                              << " short: " << std::strerror(errno);
        }
    }

  private:
    struct pending {
        aes::operation what;
        stdfs::path target;
        stdfs::path from;      // of a move
        bool existed = false;  // of a create: the name was taken
        stdfs::path stashed;   // of a remove: a link to the file
    };
    struct name_change {
        enum { created, moved, deleted } what;
        stdfs::path path;  // the entry created, moved to or deleted
        ino_t inode;
        stdfs::path from;     // of a move
        stdfs::path stashed;  // of a deletion
    };

    static std::optional<ino_t> inode_of(const stdfs::path& p) {
        struct stat info;
        if (::lstat(p.c_str(), &info) != 0) return std::nullopt;
        return info.st_ino;
    }

    static void unlink_or_fail(const stdfs::path& p) {
        if (::unlink(p.c_str()) != 0)
            ADD_FAILURE() << "power cut: cannot take " << p << " away: " << std::strerror(errno);
    }

    // Notes what the last operation recorded on thread did, now that it is over. Another
    // thread's change noted after a folder flush it came before stays unflushed: the cut then
    // undoes more than a real one would, never less.
    void settle(std::thread::id thread) {
        const auto found = pending_.find(thread);
        if (found == pending_.end()) return;
        const pending done = std::move(found->second);
        pending_.erase(found);
        switch (done.what) {
            case aes::operation::create:
                if (const auto inode = inode_of(done.target); inode && !done.existed) {
                    unflushed_.push_back({name_change::created, done.target, *inode, {}, {}});
                    durable_size_[*inode] = 0;
                }
                break;
            case aes::operation::move:
                if (const auto inode = inode_of(done.target); inode && !inode_of(done.from))
                    unflushed_.push_back({name_change::moved, done.target, *inode, done.from, {}});
                break;
            case aes::operation::remove:
                if (done.stashed.empty()) break;
                if (inode_of(done.target)) {  // it failed: nothing to undo
                    ::unlink(done.stashed.c_str());
                    break;
                }
                unflushed_.push_back(
                    {name_change::deleted, done.target, *inode_of(done.stashed), {}, done.stashed});
                break;
            case aes::operation::flush: {
                struct stat info;
                if (::lstat(done.target.c_str(), &info) == 0 && durable_size_.count(info.st_ino))
                    durable_size_[info.st_ino] = static_cast<std::uint64_t>(info.st_size);
                break;
            }
            case aes::operation::flush_folder:
                std::erase_if(unflushed_, [&](const name_change& change) {
                    return change.path.parent_path() == done.target;
                });
                break;
            default:
                break;
        }
    }

    stdfs::path tree_;
    stdfs::path stash_;
    int stashed_count_ = 0;
    std::map<std::thread::id, pending> pending_;
    std::vector<name_change> unflushed_;  // oldest first
    // The files the run created, by inode: how much of each lasts. Deleted files stay linked in
    // the stash, so no inode is reused while the recorder lives.
    std::map<ino_t, std::uint64_t> durable_size_;
};

}  // namespace testing_support
