// Failures: a fault hook in the engine's file layer for one scope, and the kind a run ends with.
#pragma once

#include <gtest/gtest.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "aes.h"
#include "fs.h"

namespace testing_support {

using aes::fs::hook_calls;

struct scoped_fault_hook {
    explicit scoped_fault_hook(aes::fs::fault_hook hook,
                               hook_calls calls = hook_calls::one_at_a_time) {
        aes::fs::set_fault_hook(std::move(hook), calls);
    }
    ~scoped_fault_hook() { aes::fs::set_fault_hook(nullptr); }
    scoped_fault_hook(const scoped_fault_hook&) = delete;
    scoped_fault_hook& operator=(const scoped_fault_hook&) = delete;
};

// Failures as the platform's file layer meets them, for a fault hook to play: errno values on
// POSIX, Win32 error codes on Windows.
#ifdef _WIN32
inline constexpr int io_failure = ERROR_CRC;
inline constexpr int access_denied = ERROR_ACCESS_DENIED;
inline constexpr int no_space = ERROR_DISK_FULL;
#else
inline constexpr int io_failure = EIO;
inline constexpr int access_denied = EACCES;
inline constexpr int no_space = ENOSPC;
#endif

// Which file of a run each of its file operations belongs to, and how many of that file's came
// before it, so that a test can act on the k-th operation of the i-th file handed out. Encryption
// deletes and scrubs a source on a worker thread while the next files are written, so the file
// last started does not say it: an operation on a started file's name is that file's; on a
// temporary file or a move, the file in hand on the run's own thread, whose container the move's
// target then is; a folder flush belongs to every file moved there since the folder's last one.
// Decryption, on one thread, counts everything for the file last started. Before the first file:
// file -1. Safe to call from the fault hook on either thread and from the observer.
class operations_per_file {
  public:
    explicit operations_per_file(bool by_path) : by_path_(by_path) {}

    void started(const std::filesystem::path& file) {
        const std::lock_guard hold(lock_);
        index_of_[file] = in_hand_ = static_cast<int>(counts_.size());
        counts_.push_back(0);
    }

    struct counted {
        int file;
        int op;  // of that file's operations, from 0
    };
    // The files c belongs to, the first of them the one it stands for when one file at a time
    // would have met it: for a folder flush, the first file placed since the last one.
    std::vector<counted> count(const aes::fs::call& c) {
        const std::lock_guard hold(lock_);
        std::vector<int> files;
        const auto known = [&](const std::filesystem::path& p) {
            const auto found = index_of_.find(p);
            return found == index_of_.end() ? -1 : found->second;
        };
        if (!by_path_) {
            files = {in_hand_};
        } else if (c.what == aes::operation::flush_folder && !unflushed_[c.target].empty()) {
            files = std::exchange(unflushed_[c.target], {});
        } else if (const int file = known(c.target); file >= 0) {
            files = {file};
        } else {
            files = {in_hand_};
            if (c.what == aes::operation::move && in_hand_ >= 0) {
                index_of_[c.target] = in_hand_;
                unflushed_[c.target.parent_path()].push_back(in_hand_);
            }
        }
        std::vector<counted> result;
        for (const int file : files)
            result.push_back({file, file < 0 ? before_first_++ : counts_[file]++});
        return result;
    }

  private:
    std::mutex lock_;
    const bool by_path_;
    int in_hand_ = -1;
    int before_first_ = 0;
    std::vector<int> counts_;
    std::map<std::filesystem::path, int> index_of_;  // started files and their containers
    std::map<std::filesystem::path, std::vector<int>> unflushed_;
};

// What a file system refuses, by system call, as exFAT and FAT through FUSE do: no flags to
// renameat2 (EINVAL) and no hard links (EPERM). The engine then places files by claiming their
// names. For a fault hook: the errno played for c, or 0.
struct lacking_file_system {
    std::map<std::string_view, int> refused;
    int operator()(const aes::fs::call& c) const {
        if (!c.system_call) return 0;
        const auto found = refused.find(c.system_call);
        return found == refused.end() ? 0 : found->second;
    }
};

inline const lacking_file_system no_rename_flags{{{"renameat2", EINVAL}}};
inline const lacking_file_system no_rename_flags_nor_links{
    {{"renameat2", EINVAL}, {"linkat", EPERM}}};

// How a run ended: the kind of its failure, or nullopt when it succeeded.
using outcome = std::optional<aes::errc>;

inline outcome outcome_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const aes::error& e) {
        return e.kind();
    }
    return std::nullopt;
}

// The kind of failure run ends with; a run that succeeds fails the test.
inline aes::errc failure_of(const std::function<void()>& run) {
    const outcome ended = outcome_of(run);
    if (!ended) ADD_FAILURE() << "the run succeeded";
    return ended.value_or(aes::errc::io_error);
}

// Collects what a run passed over.
struct passed_over_log : aes::observer {
    std::vector<aes::passed_over> passed;
    void entry_passed_over(const aes::passed_over& entry) override { passed.push_back(entry); }
};

}  // namespace testing_support
