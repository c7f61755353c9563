// The files a case works on: written afresh before every measured step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// What a case holds: count files of size bytes each, or a mixed tree.
struct data_set {
    int count = 0;
    std::uint64_t size = 0;  // 0 for the mixed tree
    bool mixed = false;
};

// Reads a case's name: "COUNTxSIZE" with SIZE in bytes or with a k, m or g suffix ("2000x4k",
// "1x256m"), or "mixed". Throws std::invalid_argument for anything else.
data_set data_set_named(const std::string& name);

// Writes the case's files under root and returns their paths. A single file lies directly in
// root; a tree has 100 files a folder in folders two levels deep (root/a0/b0, root/a0/b1, …).
// The mixed tree has 300 files of 1 KiB to 2 MiB, drawn evenly on a log scale and of odd
// sizes, 25 a folder: a folder of documents and photos rather than a clean grid.
std::vector<std::filesystem::path> make_data_set(const std::filesystem::path& root,
                                                 const data_set& set);

// Every regular file under root, sorted.
std::vector<std::filesystem::path> files_under(const std::filesystem::path& root);

}  // namespace bench
