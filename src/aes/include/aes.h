// The file cipher engine: encrypts files in place into .pk containers and restores them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace aes {

// What went wrong, in terms the faces can put into their own words.
enum class errc {
    password_refused,    // empty, or longer than 32 UTF-8 bytes
    nothing_at_path,     // no file there (or an empty path)
    not_a_container,     // the file does not hold a well-formed container
    unsafe_stored_name,  // the container names something outside its own folder, or a device
    name_too_long,       // a name longer than the file system allows
    not_a_regular_file,  // a FIFO, socket or device where a file was expected
    no_access,           // permission denied
    read_only,           // the file system is mounted read-only
    in_use,              // another program holds the file open for writing
    not_supported,       // the file system cannot do what was asked
    disk_full,           // no space or quota left
    file_too_large,      // payload would exceed the container's 32-bit length
    name_clash,          // no free name found for a container or a restored file
    changed_while_read,  // the file was changed, replaced or moved while the run had it in hand
    cancelled,           // the observer asked the run to stop
    io_error,            // any other failure of the system
};

// The step that failed, for the faces to word; none when no system call failed.
enum class operation {
    none,
    open,  // open a file to read it
    read,
    create,  // create a file to write it
    write,
    flush,  // make a file's bytes durable
    set_attributes,
    move,  // give a written file its final name
    remove,
    inspect,  // look at an entry's identity (stat)
    open_folder,
    list_folder,
    flush_folder,  // make a folder's entries durable
};

// The English words for a kind of failure and for a failed step ("" for operation::none): what()
// is made of them, a Windows failure's reason starts with the step's, and the command line says
// them as they are.
const char* name_of(errc kind);
const char* name_of(operation what);

class error : public std::runtime_error {
  public:
    error(errc kind, std::filesystem::path path, std::string reason,
          operation failed = operation::none);
    errc kind() const noexcept { return kind_; }
    const std::filesystem::path& path() const noexcept { return path_; }
    operation failed_operation() const noexcept { return operation_; }
    // The system's own words (strerror or FormatMessage), or the engine's when no call failed.
    const std::string& reason() const noexcept { return reason_; }
    // A second failure met while finishing what the first one interrupted; null when none.
    const error* then() const noexcept { return then_.get(); }
    void set_then(const error& second);

  private:
    errc kind_;
    std::filesystem::path path_;
    std::string reason_;
    operation operation_;
    std::shared_ptr<const error> then_;
};

// An entry a run or a survey left alone and went on.
struct passed_over {
    enum class why {
        link_to_folder,        // never entered: it leads out of the tree
        special_file,          // a FIFO, socket or device
        unlistable_folder,     // a folder that could not be opened or listed
        link_leads_nowhere,    // a link whose target is gone or is not a regular file
        not_a_container,       // named like a container, but not one, or a damaged one
        unreadable_container,  // a container the running user may not read
        refused_stored_name,   // a container whose stored name leads elsewhere or is a device
    };
    std::filesystem::path entry;
    why reason;
    std::string detail;  // the system's own words, when a call failed
};

// Told about each file of a run; may stop the run between two files or inside a large one.
class observer {
  public:
    virtual ~observer() = default;
    // Told again of an earlier file when the failure that ends the run is that file's (its
    // deletion, finished beside the later files): the file last started is the failing one.
    virtual void file_started(const std::filesystem::path& /*file*/) {}
    // Bytes of the file in hand read so far, of its size; told after each chunk.
    virtual void bytes_done(std::uint64_t /*done*/, std::uint64_t /*size*/) {}
    virtual void file_finished(const std::filesystem::path& /*file*/) {}
    // Also for a file started that decryption then passes over, instead of file_finished.
    virtual void entry_passed_over(const passed_over& /*entry*/) {}
    // Asked before each file and between chunks of a file; true ends the run with
    // errc::cancelled, as a failure there would, leaving the file in hand untouched.
    virtual bool stop_requested() { return false; }
};

// Encrypts the file at filepath, or every file in the folder tree under it, in place.
// key is the password's UTF-8 bytes.
void encode(const std::filesystem::path& filepath, std::string_view key, observer* watch = nullptr);

// As encode, but leaves out every file that is already a container, as survey_of counts one
// (in a folder, its name passes the container name test; and it reads as one): finishes an
// encryption that was interrupted.
void encode_skipping_containers(const std::filesystem::path& filepath, std::string_view key,
                                observer* watch = nullptr);

// Restores the container at filepath, or every container in the folder tree under it.
void decode(const std::filesystem::path& filepath, std::string_view key, observer* watch = nullptr);

// Whether text is well-formed UTF-8, as the window's typed passwords always are.
bool is_utf8(std::string_view text);

// The file name a container's stored name (UTF-8) is restored under here; nullopt when the runs
// would refuse it (it leads out of its folder, or is too long).
std::optional<std::filesystem::path> host_name(std::string_view stored_name);

// A path as UTF-8 text to show: on Windows a lone surrogate shows as U+FFFD; elsewhere the
// name's own bytes.
std::string shown_utf8(const std::filesystem::path& path);

// Whether the runs take password as a key: padded with spaces it must make an AES-128 or AES-256
// key, so 1 to 32 bytes. Any other ends a run with errc::password_refused before it starts.
enum class password_problem { none, empty, too_long };
password_problem check_password(std::string_view password);

// What a run on a path would meet, found without changing anything.
struct survey {
    struct container {
        std::filesystem::path file;
        std::string stored_name;  // UTF-8, as the container holds it
        std::uint64_t size;       // the container file's size
        // Under the key given to survey_of: whether its last block looks right; nullopt when
        // no key was given or the payload is empty.
        std::optional<bool> looks_right;
    };
    std::uint64_t files = 0;  // files encode would handle
    std::uint64_t bytes = 0;
    std::uint64_t decode_files = 0;  // files decode would handle: the one file, or names with "pk"
    std::uint64_t decode_bytes = 0;
    std::vector<container> containers;  // of those, the ones decode would restore
    std::uint64_t looking_right = 0;    // containers that look right under the key
    std::uint64_t looking_wrong = 0;    // containers that look wrong under the key
    // Entries a run passes over; among the files decode takes, the ones it would pass over
    // in a folder (no container, unreadable, a refused stored name).
    std::vector<passed_over> passed;
};

// Walks filepath as a run would. With a key, deciphers the first and last block of each
// container: under the right key nearly every file shows it there (a last block ending in the
// spaces that completed it, text, the zero bytes of a binary format's head, or the signature of
// the format its stored name's extension tells); under a wrong key about one container in 250
// looks right by chance. Fails only as a run would before its first
// file.
survey survey_of(const std::filesystem::path& filepath, std::optional<std::string_view> key = {});

// A survey of just these containers, as survey_of counts them; for a decryption of some
// containers picked from a folder.
survey survey_of_containers(const std::vector<survey::container>& containers);

// Whether a folder's decryption takes the file named name for a container: "pk" anywhere in it.
bool is_container_name(const std::filesystem::path& name);

// The containers directly in folder (not below it), by path, read as survey_of reads them:
// stored name, size and, under key, whether they look right. What can't be read is left out.
std::vector<survey::container> containers_in(const std::filesystem::path& folder,
                                             std::optional<std::string_view> key = {});

}  // namespace aes
