// Installs a fault hook in the engine's file layer for one scope.
#pragma once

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

}  // namespace testing_support
