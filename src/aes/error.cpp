/*
 * Turns a failure into an aes::error whose text a user can read. For a failed system call,
 * throw_errno maps the errno to a kind, takes the system's own words as the reason and throws. The
 * constructor has message join kind, path, operation and reason into one line, and keeps the parts
 * in fields too. Both name_of tables supply the fixed wording.
 */
#include "error.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "utf8.h"

namespace aes {
namespace {

// Joins the parts with ": " and leaves out the absent ones. ENOENT while opening a.txt gives
// "there is no file or folder there: a.txt: opening the file: " and then the system's words for
// ENOENT.
std::string message(errc kind, const std::filesystem::path& p, operation failed,
                    const std::string& reason) {
    std::string text = name_of(kind);
    if (!p.empty()) {
        text += ": ";
#ifdef _WIN32
        // As stored names are written: u8string() would throw on a lone surrogate.
        text += utf8::from_wide(p.native());
#else
        // A u8string holds char8_t, which std::string does not take as a whole, so its bytes are
        // copied one by one.
        const std::u8string shown = p.u8string();
        text.append(shown.begin(), shown.end());
#endif
    }
    if (failed != operation::none) text += std::string(": ") + name_of(failed);
    if (!reason.empty()) text += ": " + reason;
    return text;
}

}  // namespace

// The base class is initialised before the members, so message still reads path and reason whole;
// only afterwards are they moved into the fields.
error::error(errc kind, std::filesystem::path path, std::string reason, operation failed)
    : std::runtime_error(message(kind, path, failed, reason)),
      kind_(kind),
      path_(std::move(path)),
      reason_(std::move(reason)),
      operation_(failed) {}

// Keeps a copy, so second need not outlive the call; calling again replaces the earlier one.
void error::set_then(const error& second) { then_ = std::make_shared<const error>(second); }

errc kind_of_errno(int errnum) {
    switch (errnum) {
        case ENOENT:
        // Part of the path is not a folder, so nothing can exist below it.
        case ENOTDIR:
            return errc::nothing_at_path;
        case EACCES:
        case EPERM:
            return errc::no_access;
        case EROFS:
            return errc::read_only;
        case ETXTBSY:
        case EBUSY:
            return errc::in_use;
        case ENOSYS:
        case EOPNOTSUPP:
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
        // Compiled only where the two values differ: on Linux they are equal, and a repeated case
        // label is an error.
        case ENOTSUP:
#endif
            return errc::not_supported;
        case ENOSPC:
#ifdef EDQUOT
        // A used-up quota counts as a full disk, even if the disk itself has room.
        case EDQUOT:
#endif
            return errc::disk_full;
        case EFBIG:
            return errc::file_too_large;
        case ENAMETOOLONG:
            return errc::name_too_long;
        // This is how fs::create_new, which opens with O_EXCL, comes to report a taken name as
        // name_clash.
        case EEXIST:
            return errc::name_clash;
        default:
            return errc::io_error;
    }
}

const char* name_of(errc kind) {
    switch (kind) {
        case errc::password_refused:
            return "the password is refused: it must be 1 to 32 bytes in UTF-8";
        case errc::nothing_at_path:
            return "there is no file or folder there";
        case errc::not_a_container:
            return "not an encrypted file (.pk container), or a damaged one";
        case errc::unsafe_stored_name:
            return "the name stored in the container leads outside its folder; not restored";
        case errc::name_too_long:
            return "a name is too long for the file system";
        case errc::not_a_regular_file:
            return "not a regular file (a device, FIFO or socket)";
        case errc::no_access:
            return "permission denied";
        case errc::read_only:
            return "the file system is read-only";
        case errc::in_use:
            return "in use by another program";
        case errc::not_supported:
            return "the file system does not support this";
        case errc::disk_full:
            return "the disk is full";
        case errc::file_too_large:
            return "the file is too large: a container holds at most 4 GiB";
        case errc::name_clash:
            return "no free name was found";
        case errc::changed_while_read:
            return "another program changed the file while it was read; try again later";
        case errc::cancelled:
            return "stopped";
        case errc::io_error:
            return "input/output error";
    }
    // Reached only by a value that matches no case above.
    return "failure";
}

const char* name_of(operation what) {
    switch (what) {
        case operation::none:
            return "";
        case operation::open:
            return "opening the file";
        case operation::read:
            return "reading";
        case operation::create:
            return "creating a file";
        case operation::write:
            return "writing";
        case operation::flush:
            return "flushing the file to disk";
        case operation::set_attributes:
            return "setting the file's attributes";
        case operation::move:
            return "renaming the written file into place";
        case operation::remove:
            return "deleting";
        case operation::inspect:
            return "inspecting the file (stat)";
        case operation::open_folder:
            return "opening the folder";
        case operation::list_folder:
            return "listing the folder";
        case operation::flush_folder:
            return "flushing the folder to disk";
    }
    return "";
}

// Pass errno before any clean-up that may change it, as fs::list does by saving it ahead of close.
// The strerror text is copied into the error's own string, so a later strerror call can't alter
// it.
void throw_errno(operation failed, const std::filesystem::path& p, int errnum) {
    throw error(kind_of_errno(errnum), p, std::strerror(errnum), failed);
}

}  // namespace aes
