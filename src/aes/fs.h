// The few file operations the runs need. Every one goes through this layer (fs_posix.cpp,
// fs_windows.cpp), so that tests can make any of them fail. Failures throw aes::error carrying
// the operation, the path and the system's reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aes::fs {

using std::filesystem::path;

// An open file, closed when it goes out of scope.
class file {
  public:
    file() = default;
    ~file();
    file(file&& other) noexcept;
    file& operator=(file&& other) noexcept;

    // Reads up to size bytes at offset; fewer only at the end of the file.
    std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size);
    // Appends all size bytes.
    void write(const char* data, std::size_t size);
    // Makes the written bytes durable.
    void sync();
    // The size when the file was opened.
    std::uint64_t size() const noexcept { return size_; }
    const path& where() const noexcept { return path_; }

  private:
    friend file open_source(const path&);
    friend file create_new(const path&);
    void close() noexcept;
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
    path path_;
};

// True when p names a folder, following links; false when nothing is there or it can't be seen.
bool is_folder(const path& p);

// Opens a file for reading, following links; refuses anything but a regular file without
// blocking on it (a FIFO, a device).
file open_source(const path& p);

// Creates p for writing; fails with errc::name_clash when anything is there, a link included.
file create_new(const path& p);

// Moves from to to unless to is taken; returns false then, leaving both alone.
bool move_no_replace(const path& from, const path& to);

// Makes the folder's entries (created, renamed) durable.
void sync_folder(const path& folder);

void remove(const path& p);

// For clean-up while another failure propagates: that failure is the one to report, so this
// one's own is dropped.
void remove_quietly(const path& p) noexcept;

enum class entry_kind { file, folder, link_to_folder };
struct entry {
    path name;
    entry_kind kind;
};

// The folder's entries in the order the system gives them; nullopt when it can't be listed whole.
std::optional<std::vector<entry>> list_folder(const path& folder);

// A file name as the container stores it: UTF-8, with what is not valid UTF-8 carried as
// lone surrogates in their three-byte form.
std::string stored_name(const path& name);

// The host's name for a stored name; nullopt unless it names a single entry of a folder.
std::optional<path> host_name(std::string_view stored);

// Fault injection for tests: a hook asked before every operation; a non-zero errno makes the
// operation fail with it, as if the system had.
using fault_hook = std::function<int(std::string_view operation, const path& p)>;
void set_fault_hook(fault_hook hook);

}  // namespace aes::fs
