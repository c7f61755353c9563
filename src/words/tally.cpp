/*
 * Keeps the count of a run under one lock, so the engine's thread can report through the observer
 * while a face's thread takes a consistent copy with now(). The bytes shown are a base sum of
 * finished files plus what is read of the file in hand.
 */
#include "tally.h"

namespace words {

void run_tally::file_started(const std::filesystem::path& file) {
    gate_.file_started();
    const std::lock_guard hold(lock_);
    state_.current = file;
    state_.in_hand = file;
    state_.bytes_in_file = 0;
    state_.file_size = 0;
    state_.bytes_done = bytes_finished_;
}

void run_tally::bytes_done(std::uint64_t done, std::uint64_t size) {
    const std::lock_guard hold(lock_);
    state_.bytes_in_file = done;
    state_.file_size = size;
    state_.bytes_done = bytes_finished_ + done;
}

void run_tally::file_finished(const std::filesystem::path&) {
    // Told before lock_ is taken, so a tally's reader never waits on the gate's own lock.
    gate_.file_finished();
    const std::lock_guard hold(lock_);
    ++state_.files_done;
    // An empty file tells no bytes: its size stays 0.
    bytes_finished_ += state_.file_size;
    leave_file();
}

void run_tally::entry_passed_over(const aes::passed_over& entry) {
    const std::lock_guard hold(lock_);
    state_.passed.push_back(entry);
    // A file decryption started and then passed over is no longer in hand.
    if (!state_.in_hand.empty() && entry.entry == state_.in_hand) leave_file();
}

// With 300 bytes finished and 50 read of a file then passed over, bytes_done falls from 350 back
// to 300.
void run_tally::leave_file() {
    state_.in_hand.clear();
    state_.bytes_in_file = 0;
    state_.file_size = 0;
    state_.bytes_done = bytes_finished_;
}

run_tally::state run_tally::now() const {
    const std::lock_guard hold(lock_);
    return state_;
}

}  // namespace words
