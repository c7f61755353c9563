// The file layer on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include "error.h"
#include "fs_common.h"
#include "utf8.h"

namespace aes::fs {
namespace {

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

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

struct dir_closer {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

void file::close() noexcept {
    if (handle_ >= 0) ::close(fd_of(handle_));
    handle_ = -1;
}

std::size_t file::read_at(std::uint64_t offset, char* buffer, std::size_t size) {
    fault_point("read", path_);
    std::size_t done = 0;
    while (done < size) {
        ssize_t got = retrying([&] {
            return ::pread(fd_of(handle_), buffer + done, size - done,
                           static_cast<off_t>(offset + done));
        });
        if (got < 0) throw_errno("read", path_, errno);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void file::write(const char* data, std::size_t size) {
    fault_point("write", path_);
    [[maybe_unused]] const bool large = size >= early_writeback_from;
    while (size > 0) {
        ssize_t put = retrying([&] { return ::write(fd_of(handle_), data, size); });
        if (put < 0) throw_errno("write", path_, errno);
        data += put;
        size -= static_cast<std::size_t>(put);
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // Starts writing the dirty pages out now, while the next chunk is read and enciphered,
    // instead of leaving the whole file to the flush at the end. Waits for nothing and makes
    // nothing durable: the flush before the move still does that. A refusal costs only speed.
    if (large) ::sync_file_range(fd_of(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void file::sync() {
    fault_point("sync", path_);
    if (retrying([&] { return ::fsync(fd_of(handle_)); }) != 0) throw_errno("sync", path_, errno);
}

bool is_folder(const path& p) {
    struct stat info;
    return ::stat(p.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

file open_source(const path& p) {
    fault_point("open", p);
    // Non-blocking, so that opening a FIFO without a writer returns at once; refused below.
    int fd = retrying([&] { return ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) throw_errno("open for reading", p, errno);
    file opened;
    opened.handle_ = fd;
    opened.path_ = p;
    struct stat info;
    if (::fstat(fd, &info) != 0) throw_errno("stat", p, errno);
    if (!S_ISREG(info.st_mode))
        throw error(errc::not_a_regular_file, p, "a FIFO, socket, device or folder, not a file");
    opened.size_ = static_cast<std::uint64_t>(info.st_size);
    return opened;
}

file create_new(const path& p) {
    fault_point("create", p);
    int fd = retrying([&] {
        return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
    if (fd < 0) throw_errno("create", p, errno);
    file created;
    created.handle_ = fd;
    created.path_ = p;
    return created;
}

bool move_no_replace(const path& from, const path& to) {
    fault_point("rename", to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw_errno("rename", to, errno);
#endif
    // Where the file system refuses the flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        throw_errno("link", to, errno);
    }
    if (::unlink(from.c_str()) != 0) throw_errno("delete", from, errno);
    return true;
}

void sync_folder(const path& folder) {
    const path where = folder.empty() ? path(".") : folder;
    fault_point("sync folder", where);
    int fd = retrying([&] { return ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) throw_errno("open folder", where, errno);
    int synced = retrying([&] { return ::fsync(fd); });
    int saved = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; their entries are as durable as they get.
    if (synced != 0 && saved != EINVAL && saved != ENOTSUP)
        throw_errno("sync folder", where, saved);
}

void remove(const path& p) {
    fault_point("delete", p);
    if (::unlink(p.c_str()) != 0) throw_errno("delete", p, errno);
}

std::optional<std::vector<entry>> list_folder(const path& folder) {
    try {
        fault_point("list", folder);
    } catch (const error&) {
        return std::nullopt;
    }
    std::unique_ptr<DIR, dir_closer> listing(::opendir(folder.c_str()));
    if (!listing) return std::nullopt;
    const int dir_fd = ::dirfd(listing.get());
    std::vector<entry> entries;
    for (;;) {
        errno = 0;
        const dirent* found = ::readdir(listing.get());
        if (!found) {
            if (errno != 0) return std::nullopt;  // failed part-way: pass the folder over
            break;
        }
        const std::string_view name = found->d_name;
        if (name == "." || name == "..") continue;
        entry_kind kind = entry_kind::file;
        unsigned char type = found->d_type;
        struct stat info;
        if (type == DT_UNKNOWN && ::fstatat(dir_fd, found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        if (type == DT_DIR)
            kind = entry_kind::folder;
        else if (type == DT_LNK && ::fstatat(dir_fd, found->d_name, &info, 0) == 0 &&
                 S_ISDIR(info.st_mode))
            kind = entry_kind::link_to_folder;
        entries.push_back({path(std::string(name)), kind});
    }
    return entries;
}

std::string stored_name(const path& name) { return utf8::escape_bytes(name.native()); }

std::optional<path> host_name(std::string_view stored) {
    std::string raw = utf8::unescape_bytes(stored);
    if (raw.empty() || raw == "." || raw == ".." || raw.find('/') != std::string::npos ||
        raw.find('\0') != std::string::npos)
        return std::nullopt;
    return path(std::move(raw));
}

}  // namespace aes::fs
