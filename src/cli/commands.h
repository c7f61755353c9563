// The four commands; each returns the program's exit code or throws cli::stop.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cli {

struct request {
    std::vector<std::filesystem::path> paths;
    std::string password_file;  // empty: ask on the terminal; "-": standard input
    bool quiet = false;         // no progress line even on a terminal
    bool force = false;         // decrypt even when the password looks wrong
    // What encrypt does with files that are already containers.
    enum class on_containers { refuse, skip, again } containers = on_containers::refuse;
};

int encrypt(const request& asked);
int decrypt(const request& asked);
int list(const request& asked);
int check(const request& asked);

}  // namespace cli
