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
#include "pending_file.h"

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

// Which file of a run each of its file operations serves, as the engine tells (fs::call::serves),
// and how many of that file's came before it, so that a test can act on the k-th operation of the
// i-th file handed out. A folder flush serves every file placed there since the last one; the
// walk's own operations count for the file last started, or before the first file for file -1.
// Safe to call from the fault hook on either thread and from the observer.
class operations_per_file {
  public:
    void started(const std::filesystem::path& file) {
        const std::lock_guard hold(lock_);
        index_of_[file] = last_started_ = static_cast<int>(counts_.size());
        counts_.push_back(0);
    }

    struct counted {
        int file;
        int op;  // of that file's operations, from 0
    };
    // The files c serves, in the engine's order: for a folder flush, the first file placed since
    // the last one first.
    std::vector<counted> count(const aes::fs::call& c) {
        const std::lock_guard hold(lock_);
        std::vector<counted> result;
        if (c.serves.empty()) {
            const int file = last_started_;
            result.push_back({file, file < 0 ? before_first_++ : counts_[file]++});
        }
        for (const std::filesystem::path& served : c.serves) {
            const auto found = index_of_.find(served);
            if (found == index_of_.end()) {
                ADD_FAILURE() << "an operation serves " << served << ", never started";
                continue;
            }
            result.push_back({found->second, counts_[found->second]++});
        }
        return result;
    }

  private:
    std::mutex lock_;
    int last_started_ = -1;
    int before_first_ = 0;
    std::vector<int> counts_;
    std::map<std::filesystem::path, int> index_of_;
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

// The failure run ends with, for checks beyond its kind; a run that succeeds fails the test.
inline aes::error error_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const aes::error& e) {
        return e;
    }
    ADD_FAILURE() << "the run succeeded";
    return aes::error(aes::errc::io_error, {}, "the run succeeded");
}

// The kind of failure run ends with; a run that succeeds fails the test.
inline aes::errc failure_of(const std::function<void()>& run) { return error_of(run).kind(); }

// Whether name is one the engine gives the files it writes before they are placed.
inline bool is_temporary_name(const std::string& name) {
    const std::string_view prefix = aes::temporary_prefix, suffix = aes::temporary_suffix;
    return name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Collects what a run passed over.
struct passed_over_log : aes::observer {
    std::vector<aes::passed_over> passed;
    void entry_passed_over(const aes::passed_over& entry) override { passed.push_back(entry); }
};

}  // namespace testing_support
