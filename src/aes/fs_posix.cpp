// The file layer on POSIX systems: every entry reached relative to its folder's descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "error.h"
#include "fs_common.h"
#include "utf8.h"

namespace aes::fs {
namespace {

// Writes of this size or more start their own write-back (file::write).
constexpr std::size_t early_writeback_from = std::size_t{256} << 10;

// Retries calls cut short by a signal.
template <typename Call>
auto retrying(Call call) {
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

// Runs one system call of an operation, unless the fault hook plays a failure for it: returns its
// result, with errno set on failure. Each operation's call that does its work goes through here,
// and each of the several calls a move or a change of attributes may take.
template <typename Call>
auto system_call(operation what, const path& target, const path* from, const char* name, Call call)
    -> decltype(call()) {
    if (const int played = fault_of(what, target, from, name)) {
        errno = played;
        return -1;
    }
    return retrying(call);
}

// Whether a refusal means the file system lacks the call or the flag, not that it was denied.
bool lacks(int errnum) {
    return errnum == EINVAL || errnum == ENOSYS || errnum == ENOTSUP || errnum == EOPNOTSUPP;
}

// How a file system lets a file move without replacing another, best first (move_no_replace).
enum class placing { rename_no_replace, link_then_unlink, claim_then_rename };

std::mutex placing_lock;
std::map<dev_t, placing> placing_ways;  // by device, once found

placing placing_on(dev_t device) {
    const std::lock_guard hold(placing_lock);
    const auto found = placing_ways.find(device);
    return found == placing_ways.end() ? placing::rename_no_replace : found->second;
}

void keep_placing(dev_t device, placing way) {
    const std::lock_guard hold(placing_lock);
    placing_ways[device] = way;
}

// File systems that keep no POSIX owners and permissions of their own: their refusal to set
// them (EPERM) means they can't hold them, not that the user may not.
bool keeps_no_permissions(int fd) {
    struct statfs info;
    if (::fstatfs(fd, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x4d44:      // FAT
        case 0x2011BAB0:  // exFAT
        case 0x65735546:  // FUSE: exfat-fuse, fusefat, ntfs-3g, GVfs, bindfs, …
        case 0x5346544e:  // NTFS
        case 0x7366746e:  // NTFS (ntfs3)
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x517B:      // SMB
            return true;
        default:
            return false;
    }
}

struct dir_closer {
    void operator()(DIR* d) const { ::closedir(d); }
};

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

identity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
            nanoseconds(info.st_ctim)};
}

// How often a run waiting for another's folder lock asks again.
constexpr std::chrono::milliseconds lock_poll{50};
// How long a run waits for a file open for writing to be closed before it deletes it: 100 ms.
constexpr int lease_tries = 21;
constexpr std::chrono::milliseconds lease_retry{5};

// The folders this thread holds locked (device, inode): a lock is taken once, so that a run,
// which walks on one thread, never waits for itself on a folder it reaches twice (through a bind
// mount). Runs on other threads wait as other processes' do.
thread_local std::multiset<std::pair<dev_t, ino_t>> locked_here;

}  // namespace

// An open folder's descriptor, and whether this thread locked it through this one.
struct folder::system_state {
    int fd = -1;
    bool locked = false;
    ~system_state() {
        struct stat info;
        if (locked && ::fstat(fd, &info) == 0) {
            const auto found = locked_here.find({info.st_dev, info.st_ino});
            if (found != locked_here.end()) locked_here.erase(found);
        }
        ::close(fd);  // releases the lock
    }
};

struct file::system_state {
    int fd = -1;
    ~system_state() { ::close(fd); }
};

struct lease::system_state {
    int fd = -1;
    ~system_state() { ::close(fd); }
};

folder::folder() = default;
folder::~folder() = default;
folder::folder(folder&&) noexcept = default;
folder& folder::operator=(folder&&) noexcept = default;
file::file() = default;
file::~file() = default;
file::file(file&&) noexcept = default;
file& file::operator=(file&&) noexcept = default;
lease::lease() = default;
lease::~lease() = default;
lease::lease(lease&&) noexcept = default;
lease& lease::operator=(lease&&) noexcept = default;

// Folders.

bool folder::lock(const std::function<bool()>& stop) {
    struct stat info;
    if (!system_ || system_->locked || ::fstat(system_->fd, &info) != 0) return true;
    if (locked_here.count({info.st_dev, info.st_ino}) != 0) return true;
    // Asked again and again rather than waited for, so that a stop is heard while waiting.
    while (retrying([&] { return ::flock(system_->fd, LOCK_EX | LOCK_NB); }) != 0) {
        if (errno != EWOULDBLOCK) return true;  // no such locks here: no one to wait for
        if (stop && stop()) return false;
        std::this_thread::sleep_for(lock_poll);
    }
    locked_here.insert({info.st_dev, info.st_ino});
    system_->locked = true;
    return true;
}

folder folder::open(const path& p) {
    const char* where = p.empty() ? "." : p.c_str();
    const int fd = system_call(operation::open_folder, p, nullptr, "open",
                               [&] { return ::open(where, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) throw_errno(operation::open_folder, p, errno);
    folder opened;
    opened.system_.reset(new system_state{fd});
    opened.path_ = p;
    return opened;
}

folder folder::open_subfolder(const path& name, const identity& listed) const {
    const path shown = *this / name;
    // O_NOFOLLOW: a link put in the folder's place since the listing fails here.
    const int fd = system_call(operation::open_folder, shown, nullptr, "openat", [&] {
        return ::openat(system_->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0) throw_errno(operation::open_folder, shown, errno);
    folder opened;
    opened.system_.reset(new system_state{fd});
    opened.path_ = shown;
    struct stat info;
    if (::fstat(fd, &info) != 0) throw_errno(operation::inspect, shown, errno);
    if (!identity_of(info).same_file(listed))
        throw error(errc::changed_while_read, shown,
                    "another folder was put in its place while the run went on",
                    operation::open_folder);
    return opened;
}

std::optional<std::uint64_t> room_left(const folder& in) {
    struct statvfs info;
    if (::fstatvfs(in.system().fd, &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

void sync(const folder& in) {
    const int synced = system_call(operation::flush_folder, in.where(), nullptr, "fsync",
                                   [&] { return ::fsync(in.system().fd); });
    // Some file systems cannot flush a folder; their entries are as durable as they get.
    if (synced != 0 && errno != EINVAL && errno != ENOTSUP)
        throw_errno(operation::flush_folder, in.where(), errno);
}

std::vector<entry> list(const folder& in) {
    // A descriptor of its own: readdir moves it through the folder.
    const int fd = system_call(operation::list_folder, in.where(), nullptr, "openat", [&] {
        return ::openat(in.system().fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    if (fd < 0) throw_errno(operation::list_folder, in.where(), errno);
    std::unique_ptr<DIR, dir_closer> listing(::fdopendir(fd));
    if (!listing) {
        const int saved = errno;
        ::close(fd);
        throw_errno(operation::list_folder, in.where(), saved);
    }
    std::vector<entry> entries;
    for (;;) {
        errno = 0;
        const dirent* found = ::readdir(listing.get());
        if (!found) {
            if (errno != 0) throw_errno(operation::list_folder, in.where(), errno);
            break;
        }
        const std::string_view name = found->d_name;
        if (name == "." || name == "..") continue;
        struct stat info;
        if (::fstatat(fd, found->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone since it was listed
            throw_errno(operation::inspect, in / path(std::string(name)), errno);
        }
        entry_kind kind = entry_kind::file;
        const bool link = S_ISLNK(info.st_mode);
        if (S_ISDIR(info.st_mode)) {
            kind = entry_kind::folder;
        } else if (S_ISLNK(info.st_mode)) {
            struct stat target;
            if (::fstatat(fd, found->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode))
                kind = entry_kind::link_to_folder;
        } else if (!S_ISREG(info.st_mode)) {
            kind = entry_kind::special;
        }
        entries.push_back({path(std::string(name)), kind, identity_of(info), link});
    }
    return entries;
}

std::optional<identity> look(const folder& in, const path& name, bool follow_links) {
    struct stat info;
    if (system_call(operation::inspect, in / name, nullptr, "fstatat", [&] {
            return ::fstatat(in.system().fd, name.c_str(), &info,
                             follow_links ? 0 : AT_SYMLINK_NOFOLLOW);
        }) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw_errno(operation::inspect, in / name, errno);
    }
    return identity_of(info);
}

bool leads_nowhere(const folder& in, const path& name) {
    const path shown = in / name;
    struct stat info;
    if (system_call(operation::inspect, shown, nullptr, "fstatat",
                    [&] { return ::fstatat(in.system().fd, name.c_str(), &info, 0); }) == 0)
        return !S_ISREG(info.st_mode);
    if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR)
        throw_errno(operation::inspect, shown, errno);
    // Nothing at the end of the link, or no link any more.
    return ::fstatat(in.system().fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

file open_source(const folder& in, const path& name) {
    const path shown = in / name;
    // Non-blocking, so that opening a FIFO without a writer returns at once; refused below.
    const int fd = system_call(operation::open, shown, nullptr, "openat", [&] {
        return ::openat(in.system().fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    });
    if (fd < 0) throw_errno(operation::open, shown, errno);
    file opened;
    opened.system_.reset(new file::system_state{fd});
    opened.path_ = shown;
    struct stat info;
    if (::fstat(fd, &info) != 0) throw_errno(operation::inspect, shown, errno);
    if (!S_ISREG(info.st_mode))
        throw error(errc::not_a_regular_file, shown, "a FIFO, socket, device or folder, not a file",
                    operation::open);
    opened.size_ = static_cast<std::uint64_t>(info.st_size);
    return opened;
}

file create_new(const folder& in, const path& name) {
    const path shown = in / name;
    const int fd = system_call(operation::create, shown, nullptr, "openat", [&] {
        return ::openat(in.system().fd, name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
    });
    if (fd < 0) throw_errno(operation::create, shown, errno);
    file created;
    created.system_.reset(new file::system_state{fd});
    created.path_ = shown;
    return created;
}

bool move_no_replace(const folder& in, const path& from, const path& to) {
    const path shown = in / to;
    const path shown_from = in / from;
    const int dir = in.system().fd;
    struct stat folder_info;
    if (::fstat(dir, &folder_info) != 0) throw_errno(operation::inspect, in.where(), errno);
    const dev_t device = folder_info.st_dev;
    placing way = placing_on(device);

    if (way == placing::rename_no_replace) {
#ifdef RENAME_NOREPLACE
        const int moved = system_call(operation::move, shown, &shown_from, "renameat2", [&] {
            return ::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE);
        });
        if (moved == 0 || errno == EEXIST) {
            keep_placing(device, way);
            return moved == 0;
        }
        if (!lacks(errno)) throw_errno(operation::move, shown, errno);
#endif
        way = placing::link_then_unlink;
    }

    if (way == placing::link_then_unlink) {
        const int linked = system_call(operation::move, shown, &shown_from, "linkat", [&] {
            return ::linkat(dir, from.c_str(), dir, to.c_str(), 0);
        });
        if (linked == 0 || errno == EEXIST) {
            keep_placing(device, way);
            if (linked != 0) return false;
            if (system_call(operation::remove, shown_from, nullptr, "unlinkat",
                            [&] { return ::unlinkat(dir, from.c_str(), 0); }) != 0)
                throw_errno(operation::remove, shown_from, errno);
            return true;
        }
        // FAT and exFAT refuse hard links with EPERM.
        if (!lacks(errno) && errno != EPERM) throw_errno(operation::move, shown, errno);
        way = placing::claim_then_rename;
        keep_placing(device, way);
    }

    // The name is claimed by an empty file of the run's own, then the written file renamed onto
    // it: a plain rename replaces only that claim, once it is checked to be still the same file.
    const int claim = system_call(operation::create, shown, nullptr, "openat", [&] {
        return ::openat(dir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
    });
    if (claim < 0) {
        if (errno == EEXIST) return false;
        throw_errno(operation::move, shown, errno);
    }
    struct stat claimed;
    const int looked = ::fstat(claim, &claimed);
    const int look_failure = errno;
    ::close(claim);
    const auto give_back = [&](operation failed, int errnum) {
        ::unlinkat(dir, to.c_str(), 0);
        throw_errno(failed, shown, errnum);
    };
    if (looked != 0) give_back(operation::inspect, look_failure);
    struct stat now;
    if (system_call(operation::inspect, shown, nullptr, "fstatat",
                    [&] { return ::fstatat(dir, to.c_str(), &now, AT_SYMLINK_NOFOLLOW); }) != 0) {
        if (errno == ENOENT) return false;  // taken away by another program: try another name
        give_back(operation::inspect, errno);
    }
    // Another program's file put in the claim's place is never replaced.
    if (identity_of(now) != identity_of(claimed)) return false;
    if (system_call(operation::move, shown, &shown_from, "renameat",
                    [&] { return ::renameat(dir, from.c_str(), dir, to.c_str()); }) != 0)
        give_back(operation::move, errno);
    return true;
}

void forget_placing_ways() {
    const std::lock_guard hold(placing_lock);
    placing_ways.clear();
}

void remove(const folder& in, const path& name) {
    if (system_call(operation::remove, in / name, nullptr, "unlinkat",
                    [&] { return ::unlinkat(in.system().fd, name.c_str(), 0); }) != 0)
        throw_errno(operation::remove, in / name, errno);
}

void raise_open_file_limit() noexcept {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);  // a refusal leaves the limit as it was
}

bool is_folder(const path& p) {
    struct stat info;
    return system_call(operation::inspect, p, nullptr, "stat",
                       [&] { return ::stat(p.empty() ? "" : p.c_str(), &info); }) == 0 &&
           S_ISDIR(info.st_mode);
}

// Files.

std::size_t file::read_at(std::uint64_t offset, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t got = system_call(operation::read, path_, nullptr, "pread", [&] {
            return ::pread(system_->fd, buffer + done, size - done,
                           static_cast<off_t>(offset + done));
        });
        if (got < 0) throw_errno(operation::read, path_, errno);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void file::write(const char* data, std::size_t size) {
    [[maybe_unused]] const bool large = size >= early_writeback_from;
    while (size > 0) {
        ssize_t put = system_call(operation::write, path_, nullptr, "write",
                                  [&] { return ::write(system_->fd, data, size); });
        if (put < 0) throw_errno(operation::write, path_, errno);
        data += put;
        size -= static_cast<std::size_t>(put);
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // Starts writing the dirty pages out now, while the next chunk is read and enciphered,
    // instead of leaving the whole file to the flush at the end. Waits for nothing and makes
    // nothing durable: the flush before the move still does that. A refusal costs only speed.
    if (large) ::sync_file_range(system_->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void file::sync() {
    if (system_call(operation::flush, path_, nullptr, "fsync",
                    [&] { return ::fsync(system_->fd); }) != 0)
        throw_errno(operation::flush, path_, errno);
}

identity file::look() const {
    struct stat info;
    if (system_call(operation::inspect, path_, nullptr, "fstat",
                    [&] { return ::fstat(system_->fd, &info); }) != 0)
        throw_errno(operation::inspect, path_, errno);
    return identity_of(info);
}

attributes file::attributes_now() const {
    struct stat info;
    if (system_call(operation::inspect, path_, nullptr, "fstat",
                    [&] { return ::fstat(system_->fd, &info); }) != 0)
        throw_errno(operation::inspect, path_, errno);
    return {static_cast<std::uint32_t>(info.st_mode & 07777), nanoseconds(info.st_mtim),
            static_cast<std::int64_t>(info.st_uid), static_cast<std::int64_t>(info.st_gid)};
}

void file::set_attributes(const attributes& wanted) {
    const int fd = system_->fd;
    // A refusal that means the file system can't hold what travels (FAT, exFAT, some FUSE and
    // network file systems) leaves the file without it: carrying it is a courtesy, the file's
    // contents are what counts.
    const auto refused = [&] {
        const int errnum = errno;
        const bool cannot_hold = errnum == ENOSYS || errnum == ENOTSUP || errnum == EOPNOTSUPP ||
                                 (errnum == EPERM && keeps_no_permissions(fd));
        if (!cannot_hold) throw_errno(operation::set_attributes, path_, errnum);
    };
    // Owner and group first: a change of owner may clear permission bits. Only root may give a
    // file away; for anyone else (or where the file system keeps no owners) the file stays the
    // running user's, as it was made.
    if (wanted.owner >= 0 && wanted.group >= 0 &&
        ::fchown(fd, static_cast<uid_t>(wanted.owner), static_cast<gid_t>(wanted.group)) != 0 &&
        errno != EPERM && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        refused();
    // The permission bits only: set-user-ID and the like are not carried over, and the owner
    // keeps write access until the file is placed and closed.
    const mode_t mode = static_cast<mode_t>(wanted.mode & 0777);
    if (system_call(operation::set_attributes, path_, nullptr, "fchmod",
                    [&] { return ::fchmod(fd, mode); }) != 0)
        refused();
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(wanted.modified_ns / 1'000'000'000),
                                static_cast<long>(wanted.modified_ns % 1'000'000'000)}};
    if (system_call(operation::set_attributes, path_, nullptr, "futimens",
                    [&] { return ::futimens(fd, times); }) != 0)
        refused();
}

// Leases.

lease lease::take(const folder& in, const path& name) {
    // A file open for writing only for a moment (a backup or sync tool's look) is waited for a
    // little; one held open longer is in use.
    for (int tries = 1;; ++tries) {
        // Not following a link: a link's target is not deleted, so nothing writing to it is lost.
        const int fd = retrying([&] {
            return ::openat(in.system().fd, name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        });
        lease taken;
        if (fd < 0) return taken;  // a link, or gone: what follows sees it
        taken.system_.reset(new system_state{fd});
        // A program that opens the file for writing breaks the lease, which signals its holder:
        // SIGURG is ignored unless a program asks for it, where the default SIGIO would end this
        // one.
        if (::fcntl(fd, F_SETSIG, SIGURG) != 0) {
            taken.system_.reset();
            return taken;
        }
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return taken;
        const int errnum = errno;
        taken.system_.reset();
        // No leases here (EINVAL, ENOLCK), or not the file's owner (EACCES): nothing is held.
        if (errnum != EAGAIN) return taken;
        if (tries == lease_tries)
            throw error(errc::in_use, in / name,
                        "another program has it open for writing; it is left as it is",
                        operation::remove);
        std::this_thread::sleep_for(lease_retry);
    }
}

std::optional<identity> lease::held() const {
    struct stat info;
    if (!system_ || ::fstat(system_->fd, &info) != 0) return std::nullopt;
    return identity_of(info);
}

bool lease::broken() const {
    // While a break is pending the lease reads as what it is to become: no longer F_RDLCK.
    if (!system_) return false;
    const int type = ::fcntl(system_->fd, F_GETLEASE);
    return type >= 0 && type != F_RDLCK;
}

// Names.

std::string stored_name(const path& name) { return utf8::escape_bytes(name.native()); }

name_check check_stored_name(std::string_view stored, path& host) {
    std::string raw = utf8::unescape_bytes(stored);
    if (raw.empty() || raw == "." || raw == ".." || raw.find('/') != std::string::npos ||
        raw.find('\0') != std::string::npos)
        return name_check::unsafe;
    if (raw.size() > max_name_units) return name_check::too_long;
    host = path(std::move(raw));
    return name_check::ok;
}

}  // namespace aes::fs
