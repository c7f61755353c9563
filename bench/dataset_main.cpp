// pklock_dataset: writes a case's files for a measured step.
// Usage: pklock_dataset ROOT CASE   (CASE: COUNTxSIZE such as 2000x4k or 1x256m, or mixed)
// Prints "FILES BYTES": what the report divides by for files a second and MB/s.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "dataset.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pklock_dataset ROOT COUNTxSIZE|mixed\n");
        return 2;
    }
    try {
        const auto made = bench::make_data_set(argv[1], bench::data_set_named(argv[2]));
        std::uintmax_t bytes = 0;
        for (const auto& file : made) bytes += std::filesystem::file_size(file);
        std::printf("%zu %ju\n", made.size(), bytes);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "pklock_dataset: %s\n", failure.what());
        return 1;
    }
    return 0;
}
