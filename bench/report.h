// The figures of a run: medians over the repetitions, ratios to the floors, and the files that
// hold them (JSON with every sample, CSV for the plot, a Markdown table for BENCHMARKS.md).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "child.h"

namespace bench {

// Which goal a case is held to.
enum class goal { none, large_file, small_files };

struct case_plan {
    std::string name;
    int files;
    std::uint64_t file_size;
    goal held_to;
    bool scrub_in_floor;  // trees of small files: the floor scrubs as the engine must
};

struct step_samples {
    std::vector<sample> runs;
    double median_seconds() const;
    double median_cpu_seconds() const;
    double min_seconds() const;
    double max_seconds() const;
    long peak_kib() const;  // the largest over the repetitions
};

struct case_result {
    case_plan plan;
    step_samples encode, encode_floor, decode, decode_floor;
    long idle_peak_kib = 0;  // a child that does nothing, forked in the same state as the steps
};

struct machine_notes {
    std::string cpu, kernel, file_system, scratch, date;
    std::string load_before, load_after;  // /proc/loadavg: the machine is shared
    bool caches_dropped = false;
    int repetitions = 0;
};

inline constexpr double large_file_goal = 1.15;
inline constexpr double small_encode_goal = 1.15;
inline constexpr double small_decode_goal = 1.5;
inline constexpr double peak_goal_mib = 32;

void write_json(const std::filesystem::path& to, const machine_notes& notes,
                const std::vector<case_result>& results);
void write_csv(const std::filesystem::path& to, const std::vector<case_result>& results);
void write_markdown(const std::filesystem::path& to, const machine_notes& notes,
                    const std::vector<case_result>& results);

}  // namespace bench
