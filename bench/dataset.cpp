#include "dataset.h"

#include <sys/vfs.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "posix_file.h"

namespace bench {
namespace {

constexpr int files_per_folder = 100;
constexpr std::size_t chunk = std::size_t{1} << 20;

// Bytes that don't compress or repeat across files; contents don't change the engine's work.
void fill(std::vector<char>& bytes, std::uint64_t seed) {
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(bytes.data() + i, &state, 8);
    }
}

void write_file(const stdfs::path& p, std::uint64_t size, std::uint64_t seed,
                std::vector<char>& buffer) {
    fd_handle out(p, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, "create");
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - done));
        std::memcpy(buffer.data(), &seed, sizeof seed);  // every file and chunk its own bytes
        std::memcpy(buffer.data() + 8, &done, sizeof done);
        for (std::size_t put = 0; put < want;) {
            const ssize_t n = ::write(out.get(), buffer.data() + put, want - put);
            if (n < 0) fail("write", p);
            put += static_cast<std::size_t>(n);
        }
        done += want;
    }
}

}  // namespace

std::vector<stdfs::path> make_tree(const stdfs::path& root, int count, std::uint64_t size) {
    std::vector<char> buffer(chunk);
    fill(buffer, static_cast<std::uint64_t>(count) ^ size);
    stdfs::create_directories(root);
    std::vector<stdfs::path> made;
    const int leaves = (count + files_per_folder - 1) / files_per_folder;
    const int fan_out = std::max(1, static_cast<int>(std::ceil(std::sqrt(leaves))));
    for (int i = 0; i < count; ++i) {
        stdfs::path folder = root;
        if (count > 1) {
            const int leaf = i / files_per_folder;
            char upper[16], lower[16];  // snprintf: g++ 12 warns falsely on "a" + to_string
            std::snprintf(upper, sizeof upper, "a%d", leaf / fan_out);
            std::snprintf(lower, sizeof lower, "b%d", leaf % fan_out);
            folder = folder / upper / lower;
            if (i % files_per_folder == 0) stdfs::create_directories(folder);
        }
        char name[32];
        std::snprintf(name, sizeof name, "file-%05d.dat", i);
        made.push_back(folder / name);
        write_file(made.back(), size, static_cast<std::uint64_t>(i), buffer);
    }
    return made;
}

std::vector<stdfs::path> files_under(const stdfs::path& root) {
    std::vector<stdfs::path> found;
    for (const auto& entry : stdfs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

bool settle(const stdfs::path& root, bool drop_caches) {
    {
        fd_handle folder(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC, "open");
        if (::syncfs(folder.get()) != 0) fail("syncfs", root);
    }
    if (!drop_caches) return false;
    std::ofstream control("/proc/sys/vm/drop_caches");
    control << "3\n";
    control.flush();
    return static_cast<bool>(control);
}

std::string file_system_name(const stdfs::path& root) {
    struct statfs info;
    if (::statfs(root.c_str(), &info) != 0) fail("statfs", root);
    static const std::map<unsigned long, std::string> known = {
        {0xEF53, "ext2/3/4"},  {0x58465342, "xfs"},  {0x9123683E, "btrfs"},
        {0x01021994, "tmpfs"}, {0x2FC12FC1, "zfs"},  {0x794C7630, "overlayfs"},
        {0x6969, "nfs"},       {0xF2F52010, "f2fs"}, {0x65735546, "fuse"},
    };
    const auto it = known.find(static_cast<unsigned long>(info.f_type));
    if (it != known.end()) return it->second;
    std::ostringstream hex;
    hex << "0x" << std::hex << info.f_type;
    return hex.str();
}

}  // namespace bench
