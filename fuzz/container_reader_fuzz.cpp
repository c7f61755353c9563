// The container reader on arbitrary bytes: it must accept exactly the layout or refuse with
// errc::not_a_container, without reading out of bounds or trusting a length it has not checked.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "aes.h"
#include "container.h"
#include "fs.h"
#include "utf8.h"

namespace {

// The reader takes a path, so each input becomes the contents of one in-memory file.
const std::filesystem::path& input_file(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("container", MFD_CLOEXEC);
    static const std::filesystem::path where = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (put <= 0) std::abort();
        done += static_cast<std::size_t>(put);
    }
    return where;
}

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& path = input_file(data, size);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    aes::encodelist record;
    try {
        record = aes::loadpk(path);
    } catch (const aes::error& e) {
        require(e.kind() == aes::errc::not_a_container && e.path() == path);
        return 0;
    }

    // Accepted: the name and the payload are the input's own bytes, and a well-formed tail
    // follows the payload.
    require(aes::utf8::is_valid_stored(record.encodefilename));
    const std::uint64_t payload = record.encodetext.size();
    const std::string head = aes::container::head(record.encodefilename, payload);
    // Other writers may use the long head for a short payload; ours does not.
    const bool long_form = payload <= 0xFF && input[head.size() - 2] == '\x42';
    const std::size_t payload_at = head.size() + (long_form ? 3 : 0);
    require(input.size() >= payload_at + payload + aes::container::tail.size());
    require(input.substr(payload_at, payload) == record.encodetext);
    require(input.substr(payload_at + payload, aes::container::tail.size()) ==
            aes::container::tail);
    // With the head our writer chooses, writing the record again gives the input's bytes.
    if (!long_form) require(input.substr(0, head.size()) == head);

    // A stored name either names one entry of the container's folder or is refused.
    if (const auto name = aes::fs::host_name(record.encodefilename)) {
        const std::string& raw = name->native();
        require(!raw.empty() && raw != "." && raw != ".." && raw.find('/') == std::string::npos &&
                raw.find('\0') == std::string::npos);
        // The host's name goes back into a container exactly.
        require(aes::utf8::unescape_bytes(aes::fs::stored_name(*name)) == raw);
    }
    return 0;
}
