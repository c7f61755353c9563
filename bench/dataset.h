// The files a case works on, and the state of the file system between measured steps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// Writes count files of size bytes under root: a single file directly in root, or 100 files a
// folder in folders two levels deep (root/a0/b0, root/a0/b1, …). Returns their paths.
std::vector<std::filesystem::path> make_tree(const std::filesystem::path& root, int count,
                                             std::uint64_t size);

// Every regular file under root, sorted.
std::vector<std::filesystem::path> files_under(const std::filesystem::path& root);

// Writes back everything dirty on root's file system, then, when asked, drops the page, dentry
// and inode caches so that the next step reads from the disk. Returns whether the caches went.
bool settle(const std::filesystem::path& root, bool drop_caches);

// "ext4", "xfs", … for root's file system; its magic number in hex for those not known here.
std::string file_system_name(const std::filesystem::path& root);

}  // namespace bench
