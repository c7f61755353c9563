// A file that appears under its final name only complete and flushed: written under a temporary
// name in the same folder, flushed, then moved to a free name without replacing anything.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fs.h"

namespace aes {

// A temporary file's name: the prefix, ten digits, the suffix. Digits only: a leftover must never
// pass the "pk" test of a folder decryption.
inline constexpr std::string_view temporary_prefix = ".aes-";
inline constexpr std::string_view temporary_suffix = ".tmp";

class pending_file {
  public:
    // Creates the temporary file in folder, which must outlive this. Failures name for_file, the
    // file the user knows this one by, with the temporary file in their reason.
    pending_file(const fs::folder& folder, fs::path for_file);
    // The same, for a caller that wants to know of a temporary file left behind: should its
    // folder forbid the removal, left_behind gets that failure, naming the file and saying that
    // it holds holds.
    pending_file(const fs::folder& folder, fs::path for_file, std::optional<error>& left_behind,
                 std::string holds);
    // Removes the temporary file unless it was placed.
    ~pending_file();
    pending_file(const pending_file&) = delete;
    pending_file& operator=(const pending_file&) = delete;

    void write(const char* data, std::size_t size);
    // Gives the file what travels from the file it is made of; after the last write.
    void set_attributes(const fs::attributes& wanted);

    // Whether place flushes the folder itself, or leaves that to a caller who places several
    // files in one folder and flushes it once for all of them before deleting anything.
    enum class folder_flush { now, by_caller };

    // Flushes the file, moves it to the first free name among candidate(0), candidate(1), …
    // (nullopt ends the list: errc::name_clash), flushes the folder; returns the name it took.
    fs::path place(const std::function<std::optional<fs::path>(unsigned attempt)>& candidate,
                   folder_flush flush = folder_flush::now);

  private:
    const fs::folder& folder_;
    fs::path for_file_;
    fs::path temporary_;
    std::optional<error>* left_behind_ = nullptr;
    std::string holds_;
    fs::file out_;
    bool placed_ = false;
};

}  // namespace aes
