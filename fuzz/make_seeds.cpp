// Writes containers made by the engine's own encryption run into a folder, as fuzzing seeds.
// Usage: make_seeds FOLDER
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "aes.h"

namespace stdfs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds FOLDER\n";
        return 2;
    }
    const stdfs::path out = argv[1];
    const stdfs::path scratch = out / "make_seeds.scratch";
    try {
        stdfs::create_directories(scratch);
        // Sizes on both sides of the short payload head; names in ASCII, CJK and stray bytes.
        const struct {
            const char* name;
            std::size_t size;
        } sources[] = {{"a.txt", 0},   {"b", 5},         {"c.bin", 240},
                       {"d.bin", 256}, {"文档.doc", 32}, {"caf\xE9.txt", 17}};
        for (const auto& source : sources) {
            std::ofstream file(scratch / source.name, std::ios::binary);
            for (std::size_t i = 0; i < source.size; ++i) file.put(static_cast<char>(i * 7));
            if (!file) throw std::runtime_error("cannot write " + (scratch / source.name).string());
        }
        aes::encode(scratch, "seed password");
        for (const auto& entry : stdfs::directory_iterator(scratch))
            stdfs::rename(entry.path(), out / ("engine-" + entry.path().filename().string()));
        stdfs::remove(scratch);
    } catch (const std::exception& e) {
        std::cerr << "make_seeds: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
