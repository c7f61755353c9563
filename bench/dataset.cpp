/*
 * Turns a case name into a file count and size, and writes that many files of reproducible
 * pseudo-random bytes. data_set_named parses the name; make_data_set then fills one 1 MiB buffer,
 * lays out the folders and lends the buffer to write_file for each file in turn. The seeds come
 * from the case and the file's index alone, so a case gets the same sizes and bytes each time.
 * Files are created with O_EXCL, so a root still holding an earlier set makes the writing fail.
 */
#include "dataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "posix_file.h"

namespace bench {
namespace {

constexpr std::size_t chunk = std::size_t{1} << 20;

// xorshift64: bytes that don't compress or repeat across files, and the mixed tree's sizes.
class random_bits {
  public:
    // Adding 1 gives seed 0 the state 1; a state of 0 would stay 0 through every shift and xor.
    explicit random_bits(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // The top 53 bits fit a double exactly, so the result is at least 0 and below 1.
    double unit() { return static_cast<double>(next() >> 11) / static_cast<double>(1ULL << 53); }

  private:
    std::uint64_t state_;
};

void fill(std::vector<char>& bytes, std::uint64_t seed) {
    random_bits bits(seed);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t word = bits.next();
        std::memcpy(bytes.data() + i, &word, 8);
    }
}

// Needs a buffer of at least chunk bytes and overwrites its first 16 with the seed and the offset:
// the second chunk of file 3 starts with the numbers 3 and 1048576.
void write_file(const stdfs::path& p, std::uint64_t size, std::uint64_t seed,
                std::vector<char>& buffer) {
    fd_handle out(p, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, "create");
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - done));
        std::memcpy(buffer.data(), &seed, sizeof seed);  // every file and chunk its own bytes
        std::memcpy(buffer.data() + 8, &done, sizeof done);
        // write may take fewer bytes than asked; the loop sends the rest from where it stopped.
        for (std::size_t put = 0; put < want;) {
            const ssize_t n = ::write(out.get(), buffer.data() + put, want - put);
            if (n < 0) fail("write", p);
            put += static_cast<std::size_t>(n);
        }
        done += want;
    }
}

// stoull tells where the digits end, and what follows must be one lower-case suffix or nothing:
// "4k" leaves "k" and gives 4 << 10 = 4096.
std::uint64_t size_of(const std::string& text) {
    std::size_t used = 0;
    const std::uint64_t number = std::stoull(text, &used);
    const std::string suffix = text.substr(used);
    if (suffix.empty()) return number;
    if (suffix == "k") return number << 10;
    if (suffix == "m") return number << 20;
    if (suffix == "g") return number << 30;
    throw std::invalid_argument("unknown size suffix in " + text);
}

}  // namespace

data_set data_set_named(const std::string& name) {
    if (name == "mixed") return {300, 0, true};
    const std::size_t x = name.find('x');
    if (x == std::string::npos || x == 0 || x + 1 == name.size())
        throw std::invalid_argument("a case is COUNTxSIZE or mixed, not " + name);
    data_set set{std::stoi(name.substr(0, x)), size_of(name.substr(x + 1)), false};
    if (set.count < 1 || set.size == 0) throw std::invalid_argument("an empty case: " + name);
    return set;
}

std::vector<stdfs::path> make_data_set(const stdfs::path& root, const data_set& set) {
    std::vector<char> buffer(chunk);
    fill(buffer, static_cast<std::uint64_t>(set.count) ^ set.size);
    // Drawn from for the mixed tree only: a unit of 0.5 gives 1024 × 45.25, cut to 46340, and the
    // | 1 below makes it 46341.
    random_bits sizes(static_cast<std::uint64_t>(set.count));
    stdfs::create_directories(root);
    const int files_per_folder = set.mixed ? 25 : 100;
    // Rounds up, then spreads the leaves over a near-square of folders: 2000 files need 20 leaves
    // with a fan-out of 5, so file 1234 is in leaf 12, which is a2/b2.
    const int leaves = (set.count + files_per_folder - 1) / files_per_folder;
    const int fan_out = std::max(1, static_cast<int>(std::ceil(std::sqrt(leaves))));
    std::vector<stdfs::path> made;
    for (int i = 0; i < set.count; ++i) {
        stdfs::path folder = root;
        if (set.count > 1) {
            const int leaf = i / files_per_folder;
            char upper[16], lower[16];  // snprintf: g++ 12 warns falsely on "a" + to_string
            std::snprintf(upper, sizeof upper, "a%d", leaf / fan_out);
            std::snprintf(lower, sizeof lower, "b%d", leaf % fan_out);
            folder = folder / upper / lower;
            // The first file of a leaf makes its folder for the others, which works because i
            // rises in order.
            if (i % files_per_folder == 0) stdfs::create_directories(folder);
        }
        // 1 KiB × 2048^u: as many files between 1 and 2 KiB as between 1 and 2 MiB.
        const std::uint64_t size =
            set.mixed ? static_cast<std::uint64_t>(1024 * std::pow(2048.0, sizes.unit())) | 1
                      : set.size;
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
    // Directory iteration has no set order; sorting gives callers one they can compare and group
    // by.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace bench
