// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "container_name.h"

namespace testing_support {

namespace stdfs = std::filesystem;

// Where tests that run the engine thousands of times keep their files: in memory when the system
// offers it, since each of a run's flushes costs milliseconds on a disk.
inline stdfs::path memory_backed_temp() {
#ifndef _WIN32
    if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
#endif
    return stdfs::temp_directory_path();
}

class temp_folder {
  public:
    explicit temp_folder(const stdfs::path& base = stdfs::temp_directory_path()) {
        std::random_device seed;
        root_ = base / ("pklock-test-" + std::to_string(seed()));
        stdfs::create_directories(root_);
    }
    ~temp_folder() {
        std::error_code ignored;
        // Tests may take rights away; give them back so everything can go. Links are not
        // followed, and the first error ends the loop, which an iterator may not step past.
        std::error_code stuck;
        for (auto it = stdfs::recursive_directory_iterator(root_, stuck);
             !stuck && it != stdfs::recursive_directory_iterator(); it.increment(stuck))
            if (!it->is_symlink(ignored))
                stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add,
                                   ignored);
        stdfs::remove_all(root_, ignored);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const stdfs::path& path() const { return root_; }
    stdfs::path operator/(const stdfs::path& relative) const { return root_ / relative; }

  private:
    stdfs::path root_;
};

// The working directory moved to p for one scope, and back afterwards.
class scoped_working_directory {
  public:
    explicit scoped_working_directory(const stdfs::path& p) : before_(stdfs::current_path()) {
        stdfs::current_path(p);
    }
    ~scoped_working_directory() {
        std::error_code ignored;  // a destructor must not throw; the tests' own checks follow
        stdfs::current_path(before_, ignored);
    }
    scoped_working_directory(const scoped_working_directory&) = delete;
    scoped_working_directory& operator=(const scoped_working_directory&) = delete;

  private:
    stdfs::path before_;
};

inline void write_file(const stdfs::path& p, const std::string& bytes) {
    stdfs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write test file " + p.string());
}

inline std::string read_file(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string bytes(in ? stdfs::file_size(p) : 0, '\0');
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
        in.peek() != std::ifstream::traits_type::eof())
        throw std::runtime_error("cannot read test file " + p.string());
    return bytes;
}

// The names directly in a folder, sorted.
inline std::set<std::string> names_in(const stdfs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Every regular file under a folder, relative to it, with its contents.
inline std::map<std::string, std::string> tree_of(const stdfs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[stdfs::relative(entry.path(), folder).generic_string()] = read_file(entry.path());
    return files;
}

// Bytes that differ from file to file and across a file, so a mix-up shows.
inline std::string pattern_bytes(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    std::minstd_rand draw(seed);
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(draw()); });
    return bytes;
}

// What a round trip makes of contents: spaces up to a whole 16-byte block.
inline std::string padded(const std::string& contents) {
    return contents + std::string((16 - contents.size() % 16) % 16, ' ');
}

// The name a file restored beside a taken one gets: "sub/a.txt" -> "sub/a (1).txt".
inline std::string numbered(const std::string& relative) {
    const stdfs::path p(relative);
    return (p.parent_path() / (p.stem().string() + " (1)" + p.extension().string()))
        .generic_string();
}

}  // namespace testing_support
