#include "pending_file.h"

#include <random>
#include <string>

#include "aes.h"

namespace aes {
namespace {

// Digits only: a leftover must never pass the "pk" test of a folder decryption.
fs::path temporary_name() {
    thread_local std::mt19937_64 draw{std::random_device{}()};
    return ".aes-" + std::to_string(draw() % 10'000'000'000ULL) + ".tmp";
}

}  // namespace

pending_file::pending_file(fs::path folder) : folder_(std::move(folder)) {
    for (int attempt = 0;; ++attempt) {
        temporary_ = folder_ / temporary_name();
        try {
            out_ = fs::create_new(temporary_);
            return;
        } catch (const error& failure) {
            if (failure.kind() != errc::name_clash || attempt == 99) throw;
        }
    }
}

pending_file::~pending_file() {
    if (placed_) return;
    out_ = fs::file{};
    // Should this fail too, the leftover can't pass for a container and holds nothing of the
    // user's.
    fs::remove_quietly(temporary_);
}

fs::path pending_file::place(
    const std::function<std::optional<fs::path>(unsigned attempt)>& candidate, folder_flush flush) {
    out_.sync();
    out_ = fs::file{};  // closed before the move: Windows won't rename an open file
    for (unsigned attempt = 0;; ++attempt) {
        const std::optional<fs::path> target = candidate(attempt);
        if (!target)
            throw error(errc::name_clash, folder_.empty() ? fs::path(".") : folder_,
                        "no free name left after " + std::to_string(attempt) + " attempts");
        if (fs::move_no_replace(temporary_, *target)) {
            placed_ = true;
            if (flush == folder_flush::now) fs::sync_folder(folder_);
            return *target;
        }
    }
}

}  // namespace aes
