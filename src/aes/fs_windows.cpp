// The file layer on Windows: wide (UTF-16) names throughout, the system's own calls. An open
// folder is a handle that shares no right to delete, so neither it nor any folder above it that a
// walk holds can be renamed or deleted while the run is inside; its entries are then reached by
// the folder's full path and their name, which lead to the held folder. The top folder's path is
// the one the system resolved when it was opened, links and all. Paths take the \\?\ form, so
// trees deeper than MAX_PATH work and names are taken as they are, never as devices.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <limits>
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

// Windows 10 1809 and later; MinGW's headers name it only for newer targets.
constexpr auto file_disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Whoever else opens a held folder may read and add to it, never rename or delete it.
constexpr DWORD folder_share = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD folder_access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

struct handle_closer {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using owned_handle = std::unique_ptr<void, handle_closer>;

struct local_freer {
    void operator()(wchar_t* text) const { ::LocalFree(text); }
};

// Whether runs lock the folders they work in (see folder::lock).
constexpr bool lock_folders = false;

// Gives up a mutex this thread owns.
struct mutex_releaser {
    void operator()(HANDLE mutex) const {
        ::ReleaseMutex(mutex);
        ::CloseHandle(mutex);
    }
};

// How often a run waiting for another's folder lock asks whether to stop.
constexpr DWORD lock_poll_ms = 50;

}  // namespace

// What a folder object holds: the open folder, the path the system knows it by (the \\?\ form),
// and its volume's serial number, which identifies its entries together with their file IDs;
// and, while a run works in it, the mutex that stands for its lock.
struct folder::system_state {
    owned_handle handle;
    std::wstring system_path;
    DWORD volume = 0;
    std::unique_ptr<void, mutex_releaser> lock;
};

struct file::system_state {
    owned_handle handle;
};

// Windows takes no leases (lease::take): nothing is ever held.
struct lease::system_state {};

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

namespace {

using held_folder = folder::system_state;

const held_folder& held(const folder& f) { return f.system(); }

std::wstring joined(const std::wstring& base, const path& name) {
    std::wstring whole = base;
    if (!whole.empty() && whole.back() != L'\\') whole += L'\\';
    return whole + name.native();
}

// The entry name of the folder, as the system calls take it.
std::wstring inside(const folder& in, const path& name) {
    return joined(held(in).system_path, name);
}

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
        case ERROR_FILENAME_EXCED_RANGE:
            return errc::name_too_long;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return errc::name_clash;
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED:
            return errc::not_supported;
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

[[noreturn]] void throw_system_error(operation failed, const path& p, DWORD code) {
    std::string reason = name_of(failed);
    reason += ": ";
    reason += system_text(code);
    throw error(kind_of_system_error(code), p, reason, failed);
}

// Asks the fault hook before an operation: a Win32 error code it plays fails the operation as the
// system's own would, through the same map.
void fault_point(operation what, const path& target, const path* from = nullptr) {
    if (const int played = fault_of(what, target, from, nullptr))
        throw_system_error(what, target, static_cast<DWORD>(played));
}

// The \\?\ form of a path the user gave, relative ones made whole first: no MAX_PATH limit, and
// names are taken as they are. Device paths (\\.\, and what Windows makes of "NUL") stay as they
// are.
std::wstring system_form(const path& p) {
    const std::wstring given = p.empty() ? std::wstring(L".") : p.native();
    if (given.rfind(L"\\\\?\\", 0) == 0 || given.rfind(L"\\\\.\\", 0) == 0) return given;
    std::wstring whole(MAX_PATH, L'\0');
    for (;;) {
        const DWORD needed = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(whole.size()),
                                                whole.data(), nullptr);
        if (needed == 0) return given;  // left to the call that uses it to fail
        if (needed < whole.size()) {
            whole.resize(needed);
            break;
        }
        whole.resize(needed);
    }
    if (whole.rfind(L"\\\\.\\", 0) == 0) return whole;
    if (whole.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + whole.substr(2);
    return L"\\\\?\\" + whole;
}

// The path of the folder actually held, links resolved; the one it was opened by when the file
// system can't say.
std::wstring held_path(HANDLE opened, const std::wstring& opened_by) {
    std::wstring found(MAX_PATH, L'\0');
    for (;;) {
        const DWORD needed =
            ::GetFinalPathNameByHandleW(opened, found.data(), static_cast<DWORD>(found.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (needed == 0) return opened_by;
        if (needed < found.size()) {
            found.resize(needed);
            return found;
        }
        found.resize(needed);
    }
}

// Times: 100 ns ticks since 1601 on Windows, nanoseconds since 1970 in the engine. Those before
// 1678 or after 2262 are clamped; no file system hands out such times in practice.
constexpr std::int64_t ticks_at_1970 = 116'444'736'000'000'000;

std::int64_t nanoseconds(LARGE_INTEGER ticks) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max() / 100;
    const std::int64_t since_1970 = std::max<std::int64_t>(ticks.QuadPart, 0) - ticks_at_1970;
    return std::clamp(since_1970, -most, most) * 100;
}

LARGE_INTEGER ticks(std::int64_t nanoseconds) {
    LARGE_INTEGER t;
    std::int64_t whole = nanoseconds / 100;
    if (nanoseconds % 100 < 0) --whole;  // rounded down, as a tick holds the time that follows
    t.QuadPart = whole + ticks_at_1970;
    return t;
}

FILE_BASIC_INFO basic_info(HANDLE h, const path& shown) {
    FILE_BASIC_INFO info;
    if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info))
        throw_system_error(operation::inspect, shown, ::GetLastError());
    return info;
}

BY_HANDLE_FILE_INFORMATION handle_info(HANDLE h, const path& shown, operation during) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info))
        throw_system_error(during, shown, ::GetLastError());
    return info;
}

identity identity_of(HANDLE h, const path& shown) {
    const BY_HANDLE_FILE_INFORMATION info = handle_info(h, shown, operation::inspect);
    const FILE_BASIC_INFO times = basic_info(h, shown);
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
            (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
            nanoseconds(times.LastWriteTime), nanoseconds(times.ChangeTime)};
}

// Symbolic links, junctions and mount points stand for another place. Wine shows its host's
// symbolic links as reparse points without a tag.
bool is_name_surrogate(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (tag == 0 || IsReparseTagNameSurrogate(tag));
}

// Opens name in the folder to look at it, sharing everything: nobody is kept from anything.
owned_handle open_to_look(const std::wstring& system, bool follow_links, DWORD& failure) {
    const HANDLE opened = ::CreateFileW(
        system.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    failure = opened == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    return owned_handle(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
}

bool is_folder_at(const std::wstring& system) {
    DWORD failure;
    const owned_handle opened = open_to_look(system, true, failure);
    BY_HANDLE_FILE_INFORMATION info;
    return opened && ::GetFileInformationByHandle(opened.get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A read-only file can't be deleted. The run deletes only files it may delete (its own, and
// sources it has turned into containers), so the attribute is set aside for that: ignored where
// the system can, cleared just before otherwise, and put back should the deletion still fail.
void remove_read_only(const std::wstring& system, const path& shown, DWORD denied) {
    const HANDLE opened =
        ::CreateFileW(system.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                      share_all, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) throw_system_error(operation::remove, shown, denied);
    const owned_handle guard(opened);
    const FILE_BASIC_INFO before = basic_info(opened, shown);
    if (!(before.FileAttributes & FILE_ATTRIBUTE_READONLY))
        throw_system_error(operation::remove, shown, denied);

    FILE_DISPOSITION_INFO_EX ignoring{FILE_DISPOSITION_FLAG_DELETE |
                                      FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
    if (::SetFileInformationByHandle(opened, file_disposition_info_ex, &ignoring, sizeof ignoring))
        return;  // gone when the handle closes

    FILE_BASIC_INFO cleared{};  // times of zero are left as they are
    cleared.FileAttributes = before.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (cleared.FileAttributes == 0) cleared.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(opened, FileBasicInfo, &cleared, sizeof cleared))
        throw_system_error(operation::remove, shown, ::GetLastError());
    FILE_DISPOSITION_INFO deleting{TRUE};
    if (!::SetFileInformationByHandle(opened, FileDispositionInfo, &deleting, sizeof deleting)) {
        const DWORD code = ::GetLastError();
        FILE_BASIC_INFO restored{};
        restored.FileAttributes = before.FileAttributes;
        ::SetFileInformationByHandle(opened, FileBasicInfo, &restored, sizeof restored);
        throw_system_error(operation::remove, shown, code);
    }
}

// Whether the handle was opened with a right to write; true when the system won't say.
bool may_write(HANDLE h) {
    PUBLIC_OBJECT_BASIC_INFORMATION info{};
    return ::NtQueryObject(h, ObjectBasicInformation, &info, sizeof info, nullptr) < 0 ||
           (info.GrantedAccess & (FILE_WRITE_DATA | FILE_APPEND_DATA));
}

// Device names Windows finds in any folder, whatever the extension: "con", "NUL.txt", "com1 .log".
bool names_a_device(std::wstring_view name) {
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
    name = name.substr(0, name.find(L'.'));
    while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
    std::wstring base(name);
    for (wchar_t& c : base)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
        base == L"CONOUT$")
        return true;
    if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0))
        return false;
    const wchar_t number = base[3];
    // Superscript one, two and three count as digits here.
    return (number >= L'1' && number <= L'9') || number == L'\x00B9' || number == L'\x00B2' ||
           number == L'\x00B3';
}

// Opens the folder at system and holds it, with its volume; refused unless it is a folder.
// extra_flags are added to the backup semantics that opening a folder needs.
std::unique_ptr<held_folder> hold_folder(const std::wstring& system, DWORD extra_flags,
                                         const path& shown, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE opened =
        ::CreateFileW(system.c_str(), folder_access, folder_share, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | extra_flags, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        throw_system_error(operation::open_folder, shown, ::GetLastError());
    auto state = std::make_unique<held_folder>();
    state->handle.reset(opened);
    info = handle_info(opened, shown, operation::open_folder);
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        throw_system_error(operation::open_folder, shown, ERROR_DIRECTORY);
    state->volume = info.dwVolumeSerialNumber;
    return state;
}

}  // namespace

// Folders.

bool folder::lock(const std::function<bool()>& stop) {
    // Not taken for now: two runs on one tree hung on the named mutex under Wine, and a hang is
    // worse than the duplicates the lock keeps away. What follows stays for when it is mended.
    if (!lock_folders) return true;
    held_folder& state = *system_;
    BY_HANDLE_FILE_INFORMATION info;
    if (state.lock || !::GetFileInformationByHandle(state.handle.get(), &info)) return true;
    // Folders have no bytes to lock: a mutex named after the folder's volume and file ID stands
    // for the lock. A mutex belongs to its thread, so a run (one thread) that reaches a folder
    // twice takes it again without waiting.
    const std::wstring name =
        L"Local\\pklock-folder-" + std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
        std::to_wstring((std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) return true;  // no lock to be had: no one to wait for
    for (;;) {
        const DWORD waited = ::WaitForSingleObject(mutex, lock_poll_ms);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) break;
        if (waited == WAIT_TIMEOUT && !(stop && stop())) continue;
        ::CloseHandle(mutex);
        return waited != WAIT_TIMEOUT;
    }
    state.lock.reset(mutex);
    return true;
}

folder folder::open(const path& p) {
    fault_point(operation::open_folder, p);
    const std::wstring system = system_form(p);
    BY_HANDLE_FILE_INFORMATION info;
    std::unique_ptr<held_folder> state = hold_folder(system, 0, p, info);
    state->system_path = held_path(state->handle.get(), system);
    folder result;
    result.system_ = std::move(state);
    result.path_ = p;
    return result;
}

folder folder::open_subfolder(const path& name, const identity& listed) const {
    const path shown = *this / name;
    fault_point(operation::open_folder, shown);
    const std::wstring system = inside(*this, name);
    // Opened as itself: a link put in the folder's place since the listing is refused below.
    BY_HANDLE_FILE_INFORMATION info;
    std::unique_ptr<held_folder> state =
        hold_folder(system, FILE_FLAG_OPEN_REPARSE_POINT, shown, info);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(state->handle.get(), FileAttributeTagInfo, &tag,
                                        sizeof tag))
        throw_system_error(operation::inspect, shown, ::GetLastError());
    const identity found{info.dwVolumeSerialNumber,
                         (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    if (is_name_surrogate(info.dwFileAttributes, tag.ReparseTag) || !found.same_file(listed))
        throw error(errc::changed_while_read, shown,
                    "another folder or a link was put in its place while the run went on",
                    operation::open_folder);
    state->system_path = system;
    folder result;
    result.system_ = std::move(state);
    result.path_ = shown;
    return result;
}

void sync(const folder& in) {
    fault_point(operation::flush_folder, in.where());
    // Flushing a folder's handle commits its entries (NTFS, ReFS); it takes the right to add
    // files, which the held handle lacks so that folders the run only reads can be held too.
    // File systems and folders that refuse it keep their entries as durable as their own journal
    // makes them, as on POSIX systems that can't flush a folder.
    const HANDLE opened =
        ::CreateFileW(held(in).system_path.c_str(), FILE_WRITE_DATA, share_all, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_ACCESS_DENIED) return;
        throw_system_error(operation::flush_folder, in.where(), code);
    }
    const owned_handle guard(opened);
    if (!::FlushFileBuffers(opened)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_INVALID_FUNCTION && code != ERROR_NOT_SUPPORTED &&
            code != ERROR_INVALID_PARAMETER && code != ERROR_ACCESS_DENIED)
            throw_system_error(operation::flush_folder, in.where(), code);
    }
}

std::vector<entry> list(const folder& in) {
    fault_point(operation::list_folder, in.where());
    const held_folder& here = held(in);
    // Listed through the held handle itself, with each entry's file ID: nothing is looked up by
    // path, and folders are known again by open_subfolder.
    std::vector<std::uint64_t> buffer(std::size_t{64} << 10 >> 3);  // aligned as the records need
    std::vector<entry> entries;
    for (FILE_INFO_BY_HANDLE_CLASS asked = FileIdBothDirectoryRestartInfo;;
         asked = FileIdBothDirectoryInfo) {
        if (!::GetFileInformationByHandleEx(here.handle.get(), asked, buffer.data(),
                                            static_cast<DWORD>(buffer.size() * 8))) {
            const DWORD code = ::GetLastError();
            // Only a drive's empty root lacks even "." and "..".
            if (code == ERROR_NO_MORE_FILES || code == ERROR_FILE_NOT_FOUND) break;
            throw_system_error(operation::list_folder, in.where(), code);
        }
        const char* record = reinterpret_cast<const char*>(buffer.data());
        for (;;) {
            const auto& found = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(record);
            const std::wstring_view name(found.FileName, found.FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                // For a reparse point, EaSize holds its tag.
                const DWORD tag = found.EaSize;
                entry_kind kind = entry_kind::file;
                if (found.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    kind = is_name_surrogate(found.FileAttributes, tag) ? entry_kind::link_to_folder
                                                                        : entry_kind::folder;
                else if ((found.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                         tag == IO_REPARSE_TAG_AF_UNIX)
                    kind = entry_kind::special;
                entries.push_back(
                    {path(name), kind,
                     identity{here.volume, static_cast<std::uint64_t>(found.FileId.QuadPart),
                              static_cast<std::uint64_t>(found.EndOfFile.QuadPart),
                              nanoseconds(found.LastWriteTime), nanoseconds(found.ChangeTime)},
                     kind == entry_kind::file && is_name_surrogate(found.FileAttributes, tag)});
            }
            if (found.NextEntryOffset == 0) break;
            record += found.NextEntryOffset;
        }
    }
    return entries;
}

std::optional<identity> look(const folder& in, const path& name, bool follow_links) {
    const path shown = in / name;
    fault_point(operation::inspect, shown);
    if (name.empty()) return std::nullopt;  // would name the folder itself
    DWORD failure;
    const owned_handle opened = open_to_look(inside(in, name), follow_links, failure);
    if (!opened) {
        if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) return std::nullopt;
        throw_system_error(operation::inspect, shown, failure);
    }
    return identity_of(opened.get(), shown);
}

bool leads_nowhere(const folder& in, const path& name) {
    const path shown = in / name;
    fault_point(operation::inspect, shown);
    const std::wstring system = inside(in, name);
    DWORD failure;
    const owned_handle target = open_to_look(system, true, failure);
    if (!target) {
        if (failure != ERROR_FILE_NOT_FOUND && failure != ERROR_PATH_NOT_FOUND &&
            failure != ERROR_CANT_RESOLVE_FILENAME)
            throw_system_error(operation::inspect, shown, failure);
        // Nothing at the end of the link, or no link any more.
        return static_cast<bool>(open_to_look(system, false, failure));
    }
    const BY_HANDLE_FILE_INFORMATION info = handle_info(target.get(), shown, operation::inspect);
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
           ::GetFileType(target.get()) != FILE_TYPE_DISK;
}

file open_source(const folder& in, const path& name) {
    const path shown = in / name;
    fault_point(operation::open, shown);
    // An empty name would open the folder itself; POSIX finds nothing there either.
    if (name.empty()) throw_system_error(operation::open, shown, ERROR_FILE_NOT_FOUND);
    const std::wstring system = inside(in, name);
    // Shared for reading only: nothing can change or delete the file while it is read, and a
    // file that another program holds open for writing is refused before anything is done.
    const HANDLE opened = ::CreateFileW(system.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // A folder can't be opened as a file; the system calls that "access denied".
        if (code == ERROR_ACCESS_DENIED && is_folder_at(system))
            throw error(errc::not_a_regular_file, shown, "a folder, not a file", operation::open);
        throw_system_error(operation::open, shown, code);
    }
    file source;
    source.system_.reset(new file::system_state{owned_handle(opened)});
    source.path_ = shown;
    // Pipes and devices open like files and could block a read.
    if (::GetFileType(opened) != FILE_TYPE_DISK)
        throw error(errc::not_a_regular_file, shown, "a device or pipe, not a file",
                    operation::open);
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(opened, &size))
        throw_system_error(operation::inspect, shown, ::GetLastError());
    source.size_ = static_cast<std::uint64_t>(size.QuadPart);
    return source;
}

file create_new(const folder& in, const path& name) {
    const path shown = in / name;
    fault_point(operation::create, shown);
    // CREATE_NEW fails when anything has the name. Opening a reparse point as itself keeps a
    // link planted at the name from being followed to create its target.
    const HANDLE created = ::CreateFileW(
        inside(in, name).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (created == INVALID_HANDLE_VALUE)
        throw_system_error(operation::create, shown, ::GetLastError());
    file result;
    result.system_.reset(new file::system_state{owned_handle(created)});
    result.path_ = shown;
    return result;
}

bool move_no_replace(const folder& in, const path& from, const path& to) {
    const path shown = in / to;
    const path shown_from = in / from;
    fault_point(operation::move, shown, &shown_from);
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a taken name, whatever holds it.
    if (::MoveFileExW(inside(in, from).c_str(), inside(in, to).c_str(), 0)) return true;
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
    throw_system_error(operation::move, shown, code);
}

void remove(const folder& in, const path& name) {
    const path shown = in / name;
    fault_point(operation::remove, shown);
    const std::wstring system = inside(in, name);
    if (::DeleteFileW(system.c_str())) return;
    const DWORD code = ::GetLastError();
    if (code != ERROR_ACCESS_DENIED) throw_system_error(operation::remove, shown, code);
    remove_read_only(system, shown, code);
}

// Handles are not limited per process as descriptors are.
void raise_open_file_limit() noexcept {}

std::optional<std::uint64_t> room_left(const folder& in) {
    ULARGE_INTEGER free_to_caller;
    if (!::GetDiskFreeSpaceExW(in.where().empty() ? L"." : in.where().c_str(), &free_to_caller,
                               nullptr, nullptr))
        return std::nullopt;
    return free_to_caller.QuadPart;
}

bool is_folder(const path& p) {
    try {
        fault_point(operation::inspect, p);
    } catch (const error&) {
        return false;  // as when the system can't tell
    }
    // Opened rather than asked for its attributes, so that a link is followed to what it names.
    return !p.empty() && is_folder_at(system_form(p));
}

// Files.

std::size_t file::read_at(std::uint64_t offset, char* buffer, std::size_t size) {
    fault_point(operation::read, path_);
    std::size_t done = 0;
    while (done < size) {
        const std::uint64_t at = offset + done;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min(size - done, max_io));
        if (!::ReadFile(system_->handle.get(), buffer + done, want, &got, &position)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_HANDLE_EOF) break;
            throw_system_error(operation::read, path_, code);
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

void file::write(const char* data, std::size_t size) {
    fault_point(operation::write, path_);
    while (size > 0) {
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(std::min(size, max_io));
        if (!::WriteFile(system_->handle.get(), data, want, &put, nullptr))
            throw_system_error(operation::write, path_, ::GetLastError());
        data += put;
        size -= put;
    }
}

void file::sync() {
    fault_point(operation::flush, path_);
    if (::FlushFileBuffers(system_->handle.get())) return;
    const DWORD code = ::GetLastError();
    // Windows flushes only through a handle that may write. Through one opened for reading there
    // is nothing of the engine's to flush: a restored file met again was flushed before it got
    // its name, and the flush of its folder follows.
    if (code != ERROR_ACCESS_DENIED || may_write(system_->handle.get()))
        throw_system_error(operation::flush, path_, code);
}

identity file::look() const {
    fault_point(operation::inspect, path_);
    return identity_of(system_->handle.get(), path_);
}

attributes file::attributes_now() const {
    fault_point(operation::inspect, path_);
    const FILE_BASIC_INFO info = basic_info(system_->handle.get(), path_);
    return {(info.FileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0644u,
            nanoseconds(info.LastWriteTime)};
}

void file::set_attributes(const attributes& wanted) {
    fault_point(operation::set_attributes, path_);
    // The last-write time, and read-only when the source was. The open handle still writes and
    // the file can still be renamed; deleting it sets the attribute aside (remove).
    const FILE_BASIC_INFO now = basic_info(system_->handle.get(), path_);
    FILE_BASIC_INFO change{};  // times of zero are left as they are
    change.LastWriteTime = ticks(wanted.modified_ns);
    change.FileAttributes = (wanted.mode & 0200) ? now.FileAttributes & ~FILE_ATTRIBUTE_READONLY
                                                 : now.FileAttributes | FILE_ATTRIBUTE_READONLY;
    if (change.FileAttributes == 0) change.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (::SetFileInformationByHandle(system_->handle.get(), FileBasicInfo, &change, sizeof change))
        return;
    const DWORD code = ::GetLastError();
    // Volumes and shares that can't hold the time or the attribute (some FAT drivers, network
    // shares) refuse with these: the file is placed without them.
    if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION ||
        code == ERROR_INVALID_PARAMETER)
        return;
    throw_system_error(operation::set_attributes, path_, code);
}

// Windows needs no lease: a file open for writing elsewhere is not shared for deletion, so its
// deletion is refused and the run ends there.
lease lease::take(const folder&, const path&) { return {}; }
std::optional<identity> lease::held() const { return std::nullopt; }
bool lease::broken() const { return false; }

// MoveFileExW without MOVEFILE_REPLACE_EXISTING never replaces, on every volume and share.
void forget_placing_ways() {}

// Names.

std::string stored_name(const path& name) { return utf8::from_wide(name.native()); }

name_check check_stored_name(std::string_view stored, path& host) {
    std::optional<std::wstring> name = utf8::to_wide(stored);
    if (!name) return name_check::unsafe;
    // Windows drops trailing dots and spaces from a name, so one made only of them ("", ".",
    // "..", "... ") names the folder itself or its parent.
    if (name->find_first_not_of(L". ") == std::wstring::npos) return name_check::unsafe;
    // A colon names a drive ("C:x") or a stream of another file ("a.txt:x"), never part of a
    // file name.
    constexpr std::wstring_view forbidden{L"/\\:\0", 4};
    if (name->find_first_of(forbidden) != std::wstring::npos) return name_check::unsafe;
    // Created through \\?\ such a name would be a file, but every other program would take it
    // for the device.
    if (names_a_device(*name)) return name_check::unsafe;
    if (name->size() > max_name_units) return name_check::too_long;
    host = path(std::move(*name));
    return name_check::ok;
}

}  // namespace aes::fs
