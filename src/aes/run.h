// What both directions of a run share: what a run saw of a file it read, and the cipher, the
// buffer and the observer each run holds. runs.cpp drives either over a tree or one file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "aes.h"
#include "chunks.h"
#include "cipher.h"
#include "fs.h"

namespace aes {

// What a run saw of a file it was about to read: the entry itself (a link, if it is one) and the
// file read through it.
struct sighting {
    fs::identity entry;
    fs::identity contents;
};

// Opens name to read it, noting what it was.
fs::file open_seen(const fs::folder& in, const fs::path& name, sighting& seen);

// Whether name is still the very file that was read, unchanged since: only then may it go.
bool still_as_seen(const fs::folder& in, const fs::path& name, const sighting& seen);

// An empty file under a drawn container name: what a placement cut short after it claimed the
// name leaves (fs::move_no_replace). It holds nothing to encrypt or restore.
bool is_claim_left(const fs::folder& in, const fs::path& name);

[[noreturn]] void throw_changed(const fs::path& file);

// One direction of a run, as the walk of a tree, or the one file the user named, hands it work.
class run {
  public:
    virtual ~run() = default;
    run(const run&) = delete;
    run& operator=(const run&) = delete;

    // A file of a folder's walk (in_a_folder), or the one file the user named.
    virtual void file(const fs::folder& in, const fs::path& name, bool in_a_folder) = 0;
    // An entry the walk left alone.
    void passed(const passed_over& entry) {
        if (watch_) watch_->entry_passed_over(entry);
    }
    // Finishes what the run left unfinished in the folder in hand, before it closes.
    virtual void leave_folder() = 0;
    // The same while failure, which ends the run, propagates: the files before the failing one
    // are finished as they would have been before it was reached. May throw an earlier file's
    // failure in its place, or keep a second failure on it.
    virtual void finish_after(error& failure) = 0;
    // The same, quietly, while a failure that is no aes::error propagates.
    virtual void finish_quietly() noexcept = 0;

  protected:
    // The buffer starts with buffer_size bytes, for a run that never needs to move it.
    run(std::string_view key, observer* watch, std::size_t buffer_size);

    // Room for a chunk and whatever must travel with it in one write.
    char* buffer(std::size_t size) {
        if (buffer_.size() < size) buffer_.resize(size);
        return buffer_.data();
    }
    // Asked before each file: the observer may stop the run there.
    void stop_if_asked(const fs::path& file) const;
    // Tells the observer how far the file in hand has got; it may stop the run there.
    void chunk_done(const fs::path& file, std::uint64_t done, std::uint64_t size) const;
    // Tells failure of the temporary file the file in hand left behind, if any, as its second
    // failure.
    void tell_left_behind(error& failure);

    ecb_cipher cipher_;
    observer* watch_;
    // A temporary file the file in hand left behind, its folder forbidding its removal.
    std::optional<error> left_behind_;

  private:
    std::vector<char> buffer_;
};

// leave_containers: files that already are containers stay as they are.
std::unique_ptr<run> encryption(std::string_view key, observer* watch, bool leave_containers);
std::unique_ptr<run> restoration(std::string_view key, observer* watch);

}  // namespace aes
