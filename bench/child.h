// Runs one measured step in a child process of its own, so that its peak memory is its own and
// not hidden by an earlier step's.
#pragma once

#include <functional>

namespace bench {

struct sample {
    double seconds = 0;      // wall time of the step alone, not of the fork
    double cpu_seconds = 0;  // user and system time of the whole child
    long peak_kib = 0;       // the child's ru_maxrss: its largest resident set
};

// Throws std::runtime_error with the child's own message when the step fails there.
sample in_child(const std::function<void()>& step);

}  // namespace bench
