// A whole decryption run on arbitrary bytes: whatever the container holds, the run restores one
// file into the container's own folder and deletes the container, or it fails clearly and leaves
// the container as it was. Nothing appears anywhere else.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "aes.h"
#include "fs.h"
#include "tools.h"

namespace {

namespace stdfs = std::filesystem;

void require(bool holds) {
    if (!holds) std::abort();
}

// A folder of this process under TMPDIR (fuzz/run.sh gives it one and removes it), holding the
// folder of the run and nothing else.
const stdfs::path& home() {
    static const stdfs::path where = [] {
        stdfs::path p =
            stdfs::temp_directory_path() / ("pklock-restore-fuzz-" + std::to_string(::getpid()));
        stdfs::create_directories(p / "box");
        return p;
    }();
    return where;
}

std::string contents_of(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const stdfs::path box = home() / "box";
    for (const auto& entry : stdfs::directory_iterator(box)) stdfs::remove_all(entry.path());
    const stdfs::path container = box / "in.pk";
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::ofstream(container, std::ios::binary) << input;

    try {
        aes::decode(container, "fuzz");
    } catch (const aes::error& e) {
        const bool too_long = e.kind() == aes::errc::io_error &&
                              e.reason().find("File name too long") != std::string::npos;
        require(e.kind() == aes::errc::not_a_container ||
                e.kind() == aes::errc::unsafe_stored_name || too_long);
        // Left as it was, and alone.
        require(contents_of(container) == input);
        require(std::distance(stdfs::directory_iterator(box), stdfs::directory_iterator()) == 1);
        require(std::distance(stdfs::directory_iterator(home()), stdfs::directory_iterator()) == 1);
        return 0;
    }

    // Restored: one file in the container's folder, under the stored name or a numbered one.
    const aes::encodelist record = [&] {
        const stdfs::path copy = home() / "copy.pk";
        std::ofstream(copy, std::ios::binary) << input;
        aes::encodelist read = aes::loadpk(copy);
        stdfs::remove(copy);
        return read;
    }();
    const auto name = aes::host_name(record.encodefilename);
    require(name.has_value());
    require(!stdfs::exists(container) || *name == "in.pk");
    int files = 0;
    for (const auto& entry : stdfs::directory_iterator(box)) {
        ++files;
        require(entry.is_regular_file());
        require(entry.file_size() == (record.encodetext.size() + 15) / 16 * 16);
    }
    require(files == 1);
    require(std::distance(stdfs::directory_iterator(home()), stdfs::directory_iterator()) == 1);
    return 0;
}
