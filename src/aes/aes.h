// The file cipher engine: encrypts files in place into .pk containers and restores them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace aes {

// What went wrong, in terms the window can put into its own words.
enum class errc {
    password_refused,    // empty, or longer than 32 UTF-8 bytes
    nothing_at_path,     // no file there (or an empty path)
    not_a_container,     // the file does not hold a well-formed container
    unsafe_stored_name,  // the container names something outside its own folder
    not_a_regular_file,  // a FIFO, socket or device where a file was expected
    no_access,           // permission denied, read-only file system
    disk_full,           // no space or quota left
    file_too_large,      // payload would exceed the container's 32-bit length
    name_clash,          // no free name found for a container or a restored file
    changed_while_read,  // the source grew or shrank while it was being encrypted
    cancelled,           // the observer asked the run to stop
    io_error,            // any other failure of the system
};

class error : public std::runtime_error {
  public:
    error(errc kind, std::filesystem::path path, std::string reason);
    errc kind() const noexcept { return kind_; }
    const std::filesystem::path& path() const noexcept { return path_; }
    // The system's own words (strerror or FormatMessage), or the engine's when no call failed.
    const std::string& reason() const noexcept { return reason_; }

  private:
    errc kind_;
    std::filesystem::path path_;
    std::string reason_;
};

// Told about each file of a run; may stop the run between two files.
class observer {
  public:
    virtual ~observer() = default;
    virtual void file_started(const std::filesystem::path& /*file*/) {}
    virtual void file_finished(const std::filesystem::path& /*file*/) {}
    // Asked before each file; true ends the run with errc::cancelled, as a failure there would.
    virtual bool stop_requested() { return false; }
};

// The record a container holds.
struct encodelist {
    std::string encodefilename;  // the source's own name, UTF-8 (see the README on odd names)
    std::string encodetext;      // the payload: whole 16-byte AES blocks
};

// text followed by 0 to 15 spaces, to a multiple of 16 bytes.
std::string padding(std::string_view text);

// A fresh container name: eight distinct random lowercase letters and ".pk".
std::string pkname();

// Writes record as the container folder/name; never replaces an existing file.
void savepk(const std::filesystem::path& folder, const std::string& name, const encodelist& record);

// Reads a container whole; throws errc::not_a_container for anything malformed.
encodelist loadpk(const std::filesystem::path& path);

// Encrypts the file at filepath, or every file in the folder tree under it, in place.
// key is the password's UTF-8 bytes.
void encode(const std::filesystem::path& filepath, std::string_view key, observer* watch = nullptr);

// Restores the container at filepath, or every container in the folder tree under it.
void decode(const std::filesystem::path& filepath, std::string_view key, observer* watch = nullptr);

}  // namespace aes
