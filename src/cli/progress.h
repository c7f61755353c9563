// A run's observer for the command line: counts, the progress line, entries passed over.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "aes.h"
#include "texts.h"

namespace cli {

class run_watch : public aes::observer {
  public:
    // With show, a progress line on standard error, redrawn a few times a second.
    run_watch(std::string verb_ing, amount expected, bool show);

    void file_started(const std::filesystem::path& file) override;
    void bytes_done(std::uint64_t done, std::uint64_t size) override;
    void file_finished(const std::filesystem::path& file) override;
    void entry_passed_over(const aes::passed_over& entry) override;
    bool stop_requested() override;

    // Wipes the progress line, so that what follows starts on a clean line.
    void clear_line();

    amount done() const { return done_; }
    // The file the run is handling; empty between files.
    const std::filesystem::path& in_hand() const { return in_hand_; }
    const std::vector<aes::passed_over>& passed() const { return passed_; }
    std::chrono::steady_clock::duration elapsed() const;

  private:
    void draw(bool whatever_the_time);

    std::string verb_ing_;
    amount expected_;
    bool show_;
    bool line_shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point drawn_{};
    amount done_;
    std::uint64_t in_hand_done_ = 0;
    std::uint64_t in_hand_size_ = 0;
    std::filesystem::path in_hand_;
    std::vector<aes::passed_over> passed_;
};

}  // namespace cli
