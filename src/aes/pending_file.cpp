#include "pending_file.h"

#include <random>
#include <string>

#include "aes.h"

namespace aes {
namespace {

// Temporary names drawn before giving up: a clash is already rare among ten billion names.
constexpr int temporary_name_draws = 100;

fs::path temporary_name() {
    thread_local std::mt19937_64 draw{std::random_device{}()};
    return std::string(temporary_prefix) + std::to_string(draw() % 10'000'000'000ULL) +
           std::string(temporary_suffix);
}

// Runs step; a failure is reported against for_file, which the user knows, rather than the
// temporary file it is written as.
template <typename Step>
void reported_for(const fs::path& for_file, Step step) {
    try {
        step();
    } catch (const error& failure) {
        throw error(failure.kind(), for_file, failure.reason(), failure.failed_operation());
    }
}

}  // namespace

pending_file::pending_file(const fs::folder& folder, fs::path for_file,
                           std::optional<error>& left_behind, std::string holds)
    : pending_file(folder, std::move(for_file)) {
    left_behind_ = &left_behind;
    holds_ = std::move(holds);
}

pending_file::pending_file(const fs::folder& folder, fs::path for_file)
    : folder_(folder), for_file_(std::move(for_file)) {
    for (int attempt = 1;; ++attempt) {
        temporary_ = temporary_name();
        try {
            reported_for(for_file_, [&] { out_ = fs::create_new(folder_, temporary_); });
            return;
        } catch (const error& failure) {
            if (failure.kind() != errc::name_clash || attempt == temporary_name_draws) throw;
        }
    }
}

void pending_file::write(const char* data, std::size_t size) {
    reported_for(for_file_, [&] { out_.write(data, size); });
}

void pending_file::set_attributes(const fs::attributes& wanted) {
    reported_for(for_file_, [&] { out_.set_attributes(wanted); });
}

pending_file::~pending_file() {
    if (placed_) return;
    out_ = fs::file{};
    // Should this fail too (a folder that forbids deleting), the leftover can't pass for a
    // container; whoever asked is told what it holds.
    try {
        fs::remove(folder_, temporary_);
    } catch (const error& kept) {
        if (left_behind_)
            left_behind_->emplace(kept.kind(), kept.path(),
                                  kept.reason() + "; the file is left behind, holding " + holds_,
                                  kept.failed_operation());
    }
}

fs::path pending_file::place(
    const std::function<std::optional<fs::path>(unsigned attempt)>& candidate, folder_flush flush) {
    reported_for(for_file_, [&] { out_.sync(); });
    out_ = fs::file{};  // closed before the move: Windows won't rename an open file
    for (unsigned attempt = 0;; ++attempt) {
        const std::optional<fs::path> target = candidate(attempt);
        if (!target)
            throw error(
                errc::name_clash, for_file_,
                "no free name left in its folder after " + std::to_string(attempt) + " attempts");
        bool moved = false;
        reported_for(for_file_, [&] { moved = fs::move_no_replace(folder_, temporary_, *target); });
        if (moved) {
            placed_ = true;
            if (flush == folder_flush::now) reported_for(for_file_, [&] { fs::sync(folder_); });
            return *target;
        }
    }
}

}  // namespace aes
