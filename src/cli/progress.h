// A run's observer for the command line: the shared tally and the progress line.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "aes.h"
#include "tally.h"
#include "texts.h"

namespace cli {

class run_watch : public words::run_tally {
  public:
    // With show, a progress line on standard error, redrawn a few times a second.
    run_watch(std::string verb_ing, amount expected, bool show);

    void file_started(const std::filesystem::path& file) override;
    void bytes_done(std::uint64_t done, std::uint64_t size) override;
    void file_finished(const std::filesystem::path& file) override;
    bool stop_requested() override;

    // Wipes the progress line, so that what follows starts on a clean line.
    void clear_line();

    // Files finished, and the bytes read of them and of the file in hand.
    amount done() const;
    // The file the run is handling; empty between files.
    std::filesystem::path in_hand() const { return now().in_hand; }
    std::vector<aes::passed_over> passed() const { return now().passed; }
    std::chrono::steady_clock::duration elapsed() const;

  private:
    void draw(bool whatever_the_time);

    std::string verb_ing_;
    amount expected_;
    bool show_;
    bool line_shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point drawn_{};
};

}  // namespace cli
