// The container reader on arbitrary bytes: it must accept exactly the layout or refuse with
// errc::not_a_container, without reading out of bounds or trusting a length it has not checked.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "aes.h"
#include "container.h"
#include "fs.h"
#include "utf8.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

// Whether name is one entry of a folder on this system: nothing that leads elsewhere.
bool names_one_entry(const std::filesystem::path& name) {
    const auto& raw = name.native();
#ifdef _WIN32
    return raw.find_first_not_of(L". ") != std::wstring::npos &&
           raw.find_first_of(std::wstring_view(L"/\\:\0", 4)) == std::wstring::npos;
#else
    return !raw.empty() && raw != "." && raw != ".." && raw.find('/') == std::string::npos &&
           raw.find('\0') == std::string::npos;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path named = "input.pk";
    aes::container::memory_source bytes(input);
    aes::container::layout found;
    try {
        found = aes::container::read_layout(bytes, named);
    } catch (const aes::error& e) {
        require(e.kind() == aes::errc::not_a_container && e.path() == named);
        return 0;
    }

    // Accepted: the name is the input's own, and a well-formed tail follows the payload.
    require(aes::utf8::is_valid_stored(found.stored_name));
    const std::uint64_t payload = found.payload_size;
    const std::string head = aes::container::head(found.stored_name, payload);
    // Other writers may use the long head for a short payload; ours does not.
    const bool long_form = payload <= 0xFF && input[head.size() - 2] == '\x42';
    require(found.payload_offset == head.size() + (long_form ? 3 : 0));
    require(input.size() >= found.payload_offset + payload + aes::container::tail.size());
    require(input.substr(found.payload_offset + payload, aes::container::tail.size()) ==
            aes::container::tail);
    // With the head our writer chooses, writing the record again gives the input's bytes.
    if (!long_form) require(input.substr(0, head.size()) == head);

    // A stored name either names one entry of the container's folder or is refused, and the
    // host's name goes back into a container exactly.
    if (const auto name = aes::host_name(found.stored_name)) {
        require(names_one_entry(*name));
        require(aes::host_name(aes::fs::stored_name(*name)) == name);
    }
    return 0;
}
