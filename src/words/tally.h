// How far a run has got, counted the same way for every face: written by the engine's thread
// through the observer, read by the face's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <vector>

#include "aes.h"
#include "decisions.h"

namespace words {

// Its gate holds the run between two files while a window asks whether to stop; a face that
// stops otherwise (the command line, on a signal) overrides stop_requested.
class run_tally : public aes::observer {
  public:
    explicit run_tally(std::stop_token stop = {}) : gate_(std::move(stop)) {}

    void file_started(const std::filesystem::path& file) override;
    void bytes_done(std::uint64_t done, std::uint64_t size) override;
    void file_finished(const std::filesystem::path& file) override;
    void entry_passed_over(const aes::passed_over& entry) override;
    bool stop_requested() override { return gate_.stop_requested(); }
    between_files_gate& gate() { return gate_; }

    struct state {
        std::uint64_t files_done = 0;
        // Of the files finished and the one in hand; a file passed over midway counts nothing.
        std::uint64_t bytes_done = 0;
        std::filesystem::path current;  // the file last started, kept once it is finished
        std::filesystem::path in_hand;  // the file in hand; empty between files
        std::uint64_t bytes_in_file = 0;
        std::uint64_t file_size = 0;
        std::vector<aes::passed_over> passed;
    };
    state now() const;

  private:
    void leave_file();

    between_files_gate gate_;
    mutable std::mutex lock_;
    state state_;
    std::uint64_t bytes_finished_ = 0;
};

}  // namespace words
