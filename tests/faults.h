// Failures: a fault hook in the engine's file layer for one scope, and the kind a run ends with.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "aes.h"
#include "fs.h"

namespace testing_support {

struct scoped_fault_hook {
    explicit scoped_fault_hook(aes::fs::fault_hook hook) {
        aes::fs::set_fault_hook(std::move(hook));
    }
    ~scoped_fault_hook() { aes::fs::set_fault_hook(nullptr); }
    scoped_fault_hook(const scoped_fault_hook&) = delete;
    scoped_fault_hook& operator=(const scoped_fault_hook&) = delete;
};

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
