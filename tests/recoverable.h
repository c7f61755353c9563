// Checks that what a failed or killed run left behind loses nothing.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "aes.h"
#include "faults.h"
#include "fs.h"
#include "temp_folder.h"
#include "tools.h"

namespace testing_support {

struct tree_file {
    std::string relative;
    std::string contents;
};

// Empty, short-head and long-head files in two folders. The big one, handled last so that most
// runs stop before it, spans big_chunks of the engine's 1 MiB chunks: 17 bytes in the last.
inline const std::vector<tree_file>& mixed_tree(int big_chunks) {
    static std::map<int, std::vector<tree_file>> made;
    std::vector<tree_file>& files = made[big_chunks];
    if (files.empty())
        files = {
            {"sub/empty", ""},
            {"sub/a.txt", pattern_bytes(300, 1)},
            {"big.bin", pattern_bytes((std::size_t{1} << 20) * (big_chunks - 1) + 17, 2)},
        };
    return files;
}

inline void plant(const stdfs::path& top, const std::vector<tree_file>& tree) {
    stdfs::remove_all(top);
    for (const tree_file& file : tree) write_file(top / file.relative, file.contents);
}

// The files under top as (relative name, what show makes of the contents), containers shown
// by the name they store: {"sub/a.txt", "container"}.
using tree_view = std::multiset<std::pair<std::string, std::string>>;

template <typename Show>
tree_view view_of(const stdfs::path& top, Show show) {
    tree_view found;
    for (const auto& entry : stdfs::recursive_directory_iterator(top)) {
        if (!entry.is_regular_file()) continue;
        const stdfs::path relative = stdfs::relative(entry.path(), top);
        if (is_container_name(relative.filename().string()))
            found.emplace((relative.parent_path() / aes::loadpk(entry.path()).encodefilename)
                              .generic_string(),
                          "container");
        else
            found.emplace(relative.generic_string(), show(read_file(entry.path())));
    }
    return found;
}

// A sweep over every operation of one file of a run samples the scrub: every operation up to its
// first cycles, then one in 17 of its hundreds of like cycles, which have five operations each,
// so that every step of a cycle is still met.
class scrub_sampling {
  public:
    // From the fault hook: c is the file's op-th operation. The run writes only temporary files
    // under names of its own making, so any other file it creates is a scrub dummy.
    void note(const aes::fs::call& c, int op) {
        if (!began_ && c.what == aes::operation::create &&
            !is_temporary_name(c.target.filename().string()))
            began_ = op;
    }
    // The file's next operation for the sweep to try after op.
    int next_after(int op) const {
        constexpr int tried_in_full = 10;  // operations past the first dummy's creation
        constexpr int stride = 17;
        return began_ && op > *began_ + tried_in_full ? op + stride : op + 1;
    }

  private:
    std::optional<int> began_;  // the operation that made the first dummy, once met
};

// Where a sweep acts: just before the op-th operation of the file-th file a run hands out, counted
// per file as the engine tells which file each operation serves (file -1: before the first file,
// while the folders are listed).
struct sweep_point {
    int file;
    int op;
    std::string said() const {
        return "operation " + std::to_string(op) + " of file " + std::to_string(file);
    }
};

// A try's observer, and its fault hook's view: counts each operation for the files it serves and
// tells when the point's comes, noting the point's file's operations for the sampling.
struct sweep_watch : aes::observer {
    sweep_watch(sweep_point at, scrub_sampling& sampling) : at(at), sampling(sampling) {}
    void file_started(const stdfs::path& file) override { counter.started(file); }
    // From the fault hook, for every call: whether c is the point's operation. first_served: the
    // first file c serves, the file in hand for a call serving none.
    bool reached(const aes::fs::call& c, int* first_served = nullptr) {
        bool here = false;
        const auto counted = counter.count(c);
        if (first_served && !counted.empty()) *first_served = counted.front().file;
        for (const auto& [file, op] : counted) {
            if (file != at.file) continue;
            sampling.note(c, op);
            here = here || op == at.op;
        }
        return here;
    }
    const sweep_point at;
    operations_per_file counter;
    scrub_sampling& sampling;
};

// One try of a sweep: a run that acts at a point, and whether it reached it.
struct sweep_try {
    sweep_point at;
    scrub_sampling sampling;  // what the run met of the point's file
    bool reached = false;     // false: the run was past that file's last operation
};

// Drives a sweep over every operation of every one of files a run hands out: try_at(sweep_try&)
// makes one run that acts at the try's point (see sweep_watch), checks what it left, and says
// whether the run reached the point. Stops at the first failure of the test. Returns how many
// tries reached their point.
template <typename Try>
int sweep_every_operation(int files, Try try_at) {
    int reached = 0;
    for (int file = -1; file < files; ++file) {
        for (int op = 0;;) {
            sweep_try one{{file, op}, {}};
            try_at(one);
            if (testing::Test::HasFailure()) return reached;
            if (!one.reached) break;
            ++reached;
            op = one.sampling.next_after(op);
        }
    }
    return reached;
}

// What a run may have left besides files and complete containers.
struct leftovers {
    bool temporaries;    // only a killed run leaves its temporary file
    bool scrub_dummies;  // an encryption stopped in a scrub
    // A run killed while it placed a file by claiming its name (file systems without rename
    // flags or hard links): an empty file under a container's name, or under the name a
    // decryption was restoring to.
    bool claims = false;
};

// Every file under top is a complete container of a tree file, or a tree file under its own name
// holding its contents, padded or not, or one of the allowed leftovers: nothing is cut short.
inline void expect_only_whole_files(const stdfs::path& top, const std::vector<tree_file>& tree,
                                    leftovers allowed, const std::string& moment) {
    std::map<std::string, const tree_file*> by_name;
    for (const tree_file& file : tree) by_name[file.relative] = &file;

    for (const auto& entry : stdfs::recursive_directory_iterator(top)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = stdfs::relative(entry.path(), top).generic_string();
        const std::string name = entry.path().filename().string();
        if (is_temporary_name(name)) {
            EXPECT_TRUE(allowed.temporaries) << moment << ": " << relative << " left";
            EXPECT_EQ(name.find("pk"), std::string::npos) << moment << ": " << relative;
        } else if (is_container_name(name)) {
            if (allowed.claims && entry.file_size() == 0) continue;
            try {
                const aes::encodelist record = aes::loadpk(entry.path());
                const std::string stored =
                    (stdfs::path(relative).parent_path() / record.encodefilename).generic_string();
                ASSERT_TRUE(by_name.count(stored)) << moment << ": " << relative;
                EXPECT_EQ(record.encodetext.size(), padded(by_name[stored]->contents).size())
                    << moment << ": " << relative;
            } catch (const aes::error& e) {
                ADD_FAILURE() << moment << ": a container cut short: " << e.what();
            }
        } else {
            ASSERT_TRUE(by_name.count(relative)) << moment << ": " << relative;
            const std::string& original = by_name[relative]->contents;
            const std::string now = read_file(entry.path());
            const bool dummy = now.empty() || now == aes::scrub_pattern;
            EXPECT_TRUE(now == original || now == padded(original) ||
                        (allowed.scrub_dummies && dummy) || (allowed.claims && now.empty()))
                << moment << ": " << relative << " holds " << now.size() << " other bytes";
        }
    }
}

// Decrypting top restores every tree file under its own name and leaves no container and no
// numbered copy: a file that holds what its container restores to, padding spaces or not, is
// taken for restored, and a scrub dummy gives way to the restored file.
inline void expect_all_restored(const stdfs::path& top, const std::vector<tree_file>& tree,
                                const std::string& password, const std::string& moment) {
    aes::decode(top, password);
    for (const tree_file& file : tree) {
        const stdfs::path restored = top / file.relative;
        const std::string now = stdfs::exists(restored) ? read_file(restored) : "";
        EXPECT_TRUE(stdfs::exists(restored) &&
                    (now == file.contents || now == padded(file.contents)))
            << moment << ": " << file.relative << " lost";
        EXPECT_FALSE(stdfs::exists(top / numbered(file.relative)))
            << moment << ": " << file.relative << " restored twice";
    }
    for (const auto& entry : stdfs::recursive_directory_iterator(top))
        EXPECT_FALSE(is_container_name(entry.path().filename().string()))
            << moment << ": " << entry.path() << " not restored";
}

}  // namespace testing_support
