// The file layer on Windows: wide (UTF-16) names throughout, the system's own calls.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "aes.h"
#include "error.h"
#include "fs_common.h"
#include "utf8.h"

namespace aes::fs {
namespace {

// ReadFile and WriteFile take a 32-bit count.
constexpr std::size_t max_io = std::size_t{1} << 30;

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

struct handle_closer {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using owned_handle = std::unique_ptr<void, handle_closer>;

struct find_closer {
    void operator()(HANDLE search) const { ::FindClose(search); }
};
using find_handle = std::unique_ptr<void, find_closer>;

struct local_freer {
    void operator()(wchar_t* text) const { ::LocalFree(text); }
};

errc kind_of_system_error(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_DIRECTORY:
            return errc::nothing_at_path;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_PRIVILEGE_NOT_HELD:
            return errc::no_access;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case 1295:  // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack
            return errc::disk_full;
        case ERROR_FILE_TOO_LARGE:
            return errc::file_too_large;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return errc::name_clash;
        default:
            return errc::io_error;
    }
}

// The system's own words for code, as strerror gives them: one line, no final period.
std::string system_text(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const std::unique_ptr<wchar_t, local_freer> owned(text);
    if (length == 0) return "system error " + std::to_string(code);
    std::wstring_view words(text, length);
    while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' ||
                              words.back() == L' ' || words.back() == L'.'))
        words.remove_suffix(1);
    return utf8::from_wide(words) + " (" + std::to_string(code) + ")";
}

[[noreturn]] void throw_system_error(std::string_view operation, const path& p, DWORD code) {
    std::string reason(operation);
    reason += ": ";
    reason += system_text(code);
    throw error(kind_of_system_error(code), p, reason);
}

// Symbolic links and junctions stand for another folder. Wine shows its host's symbolic links
// as reparse points without a tag.
bool is_link(const WIN32_FIND_DATAW& found) {
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (found.dwReserved0 == 0 || IsReparseTagNameSurrogate(found.dwReserved0));
}

}  // namespace

void file::close() noexcept {
    if (handle_ != -1) ::CloseHandle(handle_of(handle_));
    handle_ = -1;
}

std::size_t file::read_at(std::uint64_t offset, char* buffer, std::size_t size) {
    fault_point("read", path_);
    std::size_t done = 0;
    while (done < size) {
        const std::uint64_t at = offset + done;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min(size - done, max_io));
        if (!::ReadFile(handle_of(handle_), buffer + done, want, &got, &position)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_HANDLE_EOF) break;
            throw_system_error("read", path_, code);
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

void file::write(const char* data, std::size_t size) {
    fault_point("write", path_);
    while (size > 0) {
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(std::min(size, max_io));
        if (!::WriteFile(handle_of(handle_), data, want, &put, nullptr))
            throw_system_error("write", path_, ::GetLastError());
        data += put;
        size -= put;
    }
}

void file::sync() {
    fault_point("sync", path_);
    if (!::FlushFileBuffers(handle_of(handle_)))
        throw_system_error("sync", path_, ::GetLastError());
}

bool is_folder(const path& p) {
    // Opened rather than asked for its attributes, so that a link is followed to what it names.
    // Reading attributes takes no share of the file: whoever holds it open, this works.
    const HANDLE opened = ::CreateFileW(
        p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    const owned_handle guard(opened);
    BY_HANDLE_FILE_INFORMATION info;
    return ::GetFileInformationByHandle(opened, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

file open_source(const path& p) {
    fault_point("open", p);
    // Shared for reading only: nothing can change or delete the file while it is read, and a
    // file that another program holds open for writing is refused before anything is done.
    const HANDLE opened = ::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // A folder can't be opened as a file; the system calls that "access denied".
        if (code == ERROR_ACCESS_DENIED && is_folder(p))
            throw error(errc::not_a_regular_file, p, "a folder, not a file");
        throw_system_error("open for reading", p, code);
    }
    file source;
    source.handle_ = reinterpret_cast<std::intptr_t>(opened);
    source.path_ = p;
    // Devices (CON, NUL, COM1) and pipes open like files and could block a read.
    if (::GetFileType(opened) != FILE_TYPE_DISK)
        throw error(errc::not_a_regular_file, p, "a device or pipe, not a file");
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(opened, &size)) throw_system_error("size", p, ::GetLastError());
    source.size_ = static_cast<std::uint64_t>(size.QuadPart);
    return source;
}

file create_new(const path& p) {
    fault_point("create", p);
    // CREATE_NEW fails when anything has the name. Opening a reparse point as itself keeps a
    // link planted at the name from being followed to create its target.
    const HANDLE created =
        ::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (created == INVALID_HANDLE_VALUE) throw_system_error("create", p, ::GetLastError());
    file result;
    result.handle_ = reinterpret_cast<std::intptr_t>(created);
    result.path_ = p;
    return result;
}

bool move_no_replace(const path& from, const path& to) {
    fault_point("rename", to);
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a taken name, whatever holds it.
    if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return true;
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
    throw_system_error("rename", to, code);
}

void sync_folder(const path& folder) {
    const path where = folder.empty() ? path(L".") : folder;
    fault_point("sync folder", where);
    // Flushing a folder's handle commits its entries (NTFS, ReFS); it takes the right to add
    // files, which the caller has just used. File systems and folders that refuse it keep their
    // entries as durable as their own journal makes them, as on POSIX systems that can't flush
    // a folder.
    const HANDLE opened = ::CreateFileW(
        where.c_str(), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_ACCESS_DENIED) return;
        throw_system_error("open folder", where, code);
    }
    const owned_handle guard(opened);
    if (!::FlushFileBuffers(opened)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_INVALID_FUNCTION && code != ERROR_NOT_SUPPORTED &&
            code != ERROR_INVALID_PARAMETER && code != ERROR_ACCESS_DENIED)
            throw_system_error("sync folder", where, code);
    }
}

void remove(const path& p) {
    fault_point("delete", p);
    if (!::DeleteFileW(p.c_str())) throw_system_error("delete", p, ::GetLastError());
}

std::optional<std::vector<entry>> list_folder(const path& folder) {
    try {
        fault_point("list", folder);
    } catch (const error&) {
        return std::nullopt;
    }
    WIN32_FIND_DATAW found;
    const path pattern = folder / L"*";
    const HANDLE search =
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                           FIND_FIRST_EX_LARGE_FETCH);
    std::vector<entry> entries;
    if (search == INVALID_HANDLE_VALUE) {
        // Only a drive's empty root lacks even "." and "..".
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
        return std::nullopt;
    }
    const find_handle guard(search);
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        entry_kind kind = entry_kind::file;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            kind = is_link(found) ? entry_kind::link_to_folder : entry_kind::folder;
        entries.push_back({path(name), kind});
    } while (::FindNextFileW(search, &found));
    // Failed part-way: pass the folder over.
    if (::GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
    return entries;
}

std::string stored_name(const path& name) { return utf8::from_wide(name.native()); }

std::optional<path> host_name(std::string_view stored) {
    std::optional<std::wstring> name = utf8::to_wide(stored);
    if (!name) return std::nullopt;
    // Windows drops trailing dots and spaces from a name, so one made only of them ("", ".",
    // "..", "... ") names the folder itself or its parent.
    if (name->find_first_not_of(L". ") == std::wstring::npos) return std::nullopt;
    // A colon names a drive ("C:x") or a stream of another file ("a.txt:x"), never part of a
    // file name.
    constexpr std::wstring_view forbidden{L"/\\:\0", 4};
    if (name->find_first_of(forbidden) != std::wstring::npos) return std::nullopt;
    return path(std::move(*name));
}

}  // namespace aes::fs
