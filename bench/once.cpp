// pklock_once: one encode or decode and nothing else, for running under a profiler.
// Usage: pklock_once encode|decode PATH   (the benchmark's password)
#include <cstdio>
#include <exception>
#include <string_view>

#include "aes.h"

int main(int argc, char** argv) {
    const std::string_view step = argc == 3 ? argv[1] : "";
    if (step != "encode" && step != "decode") {
        std::fprintf(stderr, "usage: pklock_once encode|decode PATH\n");
        return 2;
    }
    try {
        (step == "encode" ? aes::encode : aes::decode)(argv[2], "benchmark password", nullptr);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "pklock_once: %s\n", failure.what());
        return 1;
    }
    return 0;
}
