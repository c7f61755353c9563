// The few file operations the runs need, each relative to an open folder, so that no path is
// resolved twice and nothing another process swaps in mid-run is followed. Every operation goes
// through this layer (fs_posix.cpp, fs_windows.cpp) and its fault hook, so that tests can make
// any of them fail. Failures throw aes::error carrying the operation, the path and the system's
// reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aes.h"

namespace aes::fs {

using std::filesystem::path;

// Which file an entry is, and whether it was changed: two looks that are equal saw the same
// file with the same contents, as far as the system can tell.
struct identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;  // the file ID on Windows
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;  // ctime on POSIX; the change time on Windows
    bool operator==(const identity&) const = default;
    bool same_file(const identity& other) const {
        return device == other.device && inode == other.inode;
    }
};

// What travels from a file to the file made of it: permission bits and modification time, and
// owner and group where the running user may set them (root).
struct attributes {
    std::uint32_t mode = 0;  // POSIX permission bits; on Windows only "read-only" (no 0200 bit)
    std::int64_t modified_ns = 0;
    std::int64_t owner = -1;  // POSIX user and group IDs; -1 where there are none (Windows)
    std::int64_t group = -1;
};

// An open folder: every operation below names an entry in it. Closed when it goes out of scope.
class folder {
  public:
    folder();
    ~folder();
    folder(folder&& other) noexcept;
    folder& operator=(folder&& other) noexcept;

    // Opens the folder a user named, following links as any program would. Throws.
    static folder open(const path& p);
    // The subfolder name of this one, not following a link, and only when it is still the
    // entry that was listed (listed is the folder's identity from the listing); throws when not.
    folder open_subfolder(const path& name, const identity& listed) const;

    // Takes the advisory lock on the folder that runs take on the folders they work in, waiting
    // while another process or thread holds it; released when the folder closes. Where the file
    // system keeps no such locks, or this thread holds it already (a folder reached twice), it
    // goes on without. While it waits, stop is asked now and then: true gives up, and lock
    // returns false. Windows: a mutex named after the folder stands for the lock.
    bool lock(const std::function<bool()>& stop = {});

    // The path the user knows it by, for messages.
    const path& where() const noexcept { return path_; }
    path operator/(const path& name) const { return path_ / name; }

    // What the platform layer holds for an open folder, its own on each platform; closed with it.
    struct system_state;
    const system_state& system() const noexcept { return *system_; }

  private:
    std::unique_ptr<system_state> system_;
    path path_;
};

// An open file, closed when it goes out of scope.
class file {
  public:
    file();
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
    // A fresh look at the open file.
    identity look() const;
    attributes attributes_now() const;
    // Sets what travels from a source (mode and modification time), never widening access
    // beyond what the file has: the owner keeps write access until the file is closed.
    void set_attributes(const attributes& wanted);
    const path& where() const noexcept { return path_; }

    // What the platform layer holds for an open file; closed with it.
    struct system_state;

  private:
    friend file open_source(const folder&, const path&);
    friend file create_new(const folder&, const path&);
    std::unique_ptr<system_state> system_;
    std::uint64_t size_ = 0;
    path path_;
};

// Raises the process's limit on open files to the most it may have (POSIX); quiet when it can't.
void raise_open_file_limit() noexcept;

// True when p names a folder, following links; false when nothing is there or it can't be seen.
bool is_folder(const path& p);

// Opens name for reading, following a link to a file; refuses anything but a regular file
// without blocking on it (a FIFO, a device).
file open_source(const folder& in, const path& name);

// Creates name for writing, readable and writable by the owner only; fails with
// errc::name_clash when anything is there, a link included. Writes append: what another program
// wrote to it meanwhile stays, and shows in its size.
file create_new(const folder& in, const path& name);

// Moves from to to within the folder unless to is taken; returns false then, leaving both alone.
// Each file system's way is found at its first move and kept: a rename that refuses to replace;
// where the system lacks that (many FUSE file systems), a hard link and then the old name's
// deletion; where hard links are lacking too (FAT, exFAT), an exclusive create of to as a claim,
// then a rename onto the claim once it is checked to be still the run's own empty file.
bool move_no_replace(const folder& in, const path& from, const path& to);

// Bytes the folder's file system has free for the running user; nullopt when it can't tell.
std::optional<std::uint64_t> room_left(const folder& in);

// Makes the folder's entries (created, renamed, deleted) durable.
void sync(const folder& in);

void remove(const folder& in, const path& name);

// For clean-up while another failure propagates: that failure is the one to report, so this
// one's own is dropped.
void remove_quietly(const folder& in, const path& name) noexcept;

// A read lease on a file while the run checks and deletes it (Linux): a program that opens it for
// writing meanwhile waits until the lease ends, and the lease shows it came. Where the file system
// has no leases (network and some FUSE file systems), or name is a link, it holds nothing and
// shows nothing. Released when it goes out of scope.
class lease {
  public:
    // Fails with errc::in_use while another program has the file open for writing.
    static lease take(const folder& in, const path& name);
    lease();
    ~lease();
    lease(lease&& other) noexcept;
    lease& operator=(lease&& other) noexcept;
    // The file it is held on, when one is held.
    std::optional<identity> held() const;
    // Whether another program began to open the file for writing while it was held.
    bool broken() const;

    // What the platform layer holds for a lease; released with it.
    struct system_state;

  private:
    std::unique_ptr<system_state> system_;
};

// The entry itself, or with follow_links what it leads to; nullopt when nothing has the name.
std::optional<identity> look(const folder& in, const path& name, bool follow_links = false);

enum class entry_kind {
    file,  // a regular file, or a link to anything but a folder
    folder,
    link_to_folder,  // never entered
    special,         // a FIFO, socket or device
};
struct entry {
    path name;
    entry_kind kind;
    identity id;  // for folders: what open_subfolder checks against
    bool link =
        false;  // a file entry that is a link: it may lead nowhere by the time it is reached
};

// The folder's entries in the order the system gives them. Throws when it can't be listed whole.
std::vector<entry> list(const folder& in);

// Whether the link name leads nowhere: its target is gone, or is anything but a regular file.
// False when the link itself is gone.
bool leads_nowhere(const folder& in, const path& name);

// A file name as the container stores it: UTF-8, with what is not valid UTF-8 carried as
// lone surrogates in their three-byte form.
std::string stored_name(const path& name);

// The longest name a folder entry can have: bytes on POSIX, UTF-16 units on Windows.
inline constexpr std::size_t max_name_units = 255;

enum class name_check { ok, unsafe, too_long };
// The host's name for a stored name, when it names a single file of a folder; otherwise why not.
name_check check_stored_name(std::string_view stored, path& host);

// "a.txt", "a (1).txt", "a (2).txt", …, the stem shortened on a character boundary so that the
// numbered name still fits max_name_units; when the extension alone leaves no room, it is
// shortened instead.
path numbered(const path& name, unsigned n);

// The user files the calls made on this thread serve while it lives, so that a fault hook can
// tell them apart: the file in hand, the source a deletion works on, the files whose containers
// or restored files a folder flush makes durable. Scopes nest; the innermost one counts.
class serving {
  public:
    serving() = default;  // files given one by one with add
    explicit serving(const path& file) : files_{file} {}
    serving(const serving&) = delete;
    serving& operator=(const serving&) = delete;
    ~serving() { active_ = outer_; }
    void add(const path& file) { files_.push_back(file); }
    // The innermost scope's files on this thread; none outside any scope.
    static std::span<const path> now() noexcept {
        return active_ ? std::span<const path>(active_->files_) : std::span<const path>();
    }

  private:
    std::vector<path> files_;
    const serving* outer_ = std::exchange(active_, this);
    static thread_local const serving* active_;
};

// Fault injection for tests: a hook asked with the entry an operation touches (for a move, the
// target, and the source in from) before each system call the operation may fail on (POSIX), or
// once as the operation begins (Windows). A non-zero code makes it fail with that code, as if the
// system had, and the platform reads it as its own: an errno on POSIX, a Win32 error code on
// Windows.
struct call {
    operation what;
    const path& target;
    const path* from = nullptr;
    // The system call about to run, where the platform names it (POSIX), so that a hook can play
    // a file system that lacks it: "renameat2", "linkat", "fchmod", …
    const char* system_call = nullptr;
    // The user files it serves (serving); none outside the runs' scopes (the walk's own calls).
    std::span<const path> serves;
};
using fault_hook = std::function<int(const call&)>;
// The engine calls the hook from its worker thread as well as the run's. One call at a time by
// default, so that a hook may keep its own tally; as they come for a hook that makes one thread
// wait for the other, which would otherwise wait for ever.
enum class hook_calls { one_at_a_time, as_they_come };
void set_fault_hook(fault_hook hook, hook_calls calls = hook_calls::one_at_a_time);

}  // namespace aes::fs
