// A real full disk: a small tmpfs mounted for the test, so that the system itself runs out of
// space or of room for new files at whatever step a run has reached.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

#include "aes.h"
#include "faults.h"
#include "recoverable.h"
#include "temp_folder.h"

namespace {

using namespace testing_support;
const std::string password = "full";

// Files of one, two and five pages, and an empty one.
const std::vector<tree_file>& small_tree() {
    static const std::vector<tree_file> files = {
        {"sub/empty", ""},
        {"sub/b", pattern_bytes(100, 1)},
        {"a.txt", pattern_bytes(5000, 2)},
        {"c.bin", pattern_bytes(20000, 3)},
    };
    return files;
}

class SmallDisk : public testing::Test {
  protected:
    explicit SmallDisk(const char* options) : options_(options) {}

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; not tested";
        stdfs::create_directory(disk_);
        if (::mount("pklock-test", disk_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                    options_) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs at " << disk_ << " (" << std::strerror(errno)
                         << "); not tested";
        mounted_ = true;
    }

    void TearDown() override {
        if (mounted_ && ::umount2(disk_.c_str(), 0) != 0)
            ADD_FAILURE() << "cannot unmount " << disk_ << ": " << std::strerror(errno);
    }

    struct room {
        std::uint64_t pages;
        std::uint64_t files;
    };

    room free_room() const {
        struct statvfs info;
        if (::statvfs(disk_.c_str(), &info) != 0) throw std::runtime_error("statvfs failed");
        return {info.f_bavail * info.f_frsize / 4096, info.f_favail};
    }

    // Fills the disk until exactly this many pages and new files are left.
    void leave_free(room wanted) {
        const stdfs::path filler = disk_ / "filler";
        stdfs::create_directory(filler);
        write_file(filler / "space", std::string((free_room().pages - wanted.pages) * 4096, 'f'));
        for (std::uint64_t i = free_room().files; i > wanted.files; --i)
            write_file(filler / std::to_string(i), "");
        const room left = free_room();
        ASSERT_EQ(left.pages, wanted.pages);
        ASSERT_EQ(left.files, wanted.files);
    }

    void free_all() { stdfs::remove_all(disk_ / "filler"); }

    const char* options_;
    temp_folder folder_;
    stdfs::path disk_ = folder_ / "disk";
    bool mounted_ = false;
};

class FullDisk : public SmallDisk {
  protected:
    FullDisk() : SmallDisk("size=256k,nr_inodes=64,mode=0700") {}
};

// For every amount of space and of room for new files a run may lack, the run either succeeds or
// fails with errc::disk_full, leaving no temporary file and nothing cut short; once there is room
// again, decrypting restores every file.
TEST_F(FullDisk, RunsThatRunOutOfRoomLoseNothing) {
    const stdfs::path top = disk_ / "t";
    for (const bool encrypting : {true, false}) {
        int failed = 0, succeeded = 0;
        for (std::uint64_t pages = 0; pages <= 8; ++pages) {
            for (const std::uint64_t files : {0, 1, 2, 8}) {
                const std::string moment = std::string(encrypting ? "encrypting" : "decrypting") +
                                           " with " + std::to_string(pages) + " pages and " +
                                           std::to_string(files) + " files free";
                plant(top, small_tree());
                if (!encrypting) aes::encode(top, password);
                leave_free({pages, files});
                if (HasFatalFailure()) return;
                try {
                    (encrypting ? aes::encode : aes::decode)(top, password, nullptr);
                    ++succeeded;
                } catch (const aes::error& e) {
                    ++failed;
                    EXPECT_EQ(e.kind(), aes::errc::disk_full) << moment << ": " << e.what();
                    EXPECT_EQ(e.path().string().rfind(top.string(), 0), 0u) << e.what();
                }
                expect_only_whole_files(top, small_tree(), {false, encrypting}, moment);
                free_all();
                expect_all_restored(top, small_tree(), password, moment);
                if (HasFailure()) return;
            }
        }
        // Both outcomes, or the disk was never really full.
        EXPECT_GT(failed, 0);
        EXPECT_GT(succeeded, 0);
    }
}

class RoomForOneFile : public SmallDisk {
  protected:
    RoomForOneFile() : SmallDisk("size=4m,mode=0700") {}
};

// A run needs room for one file at a time, though it writes the next container while the last
// source's name is scrubbed: ten files of 300 KB on a 4 MiB disk with just the room one file
// after another needs encrypt, then decrypt.
TEST_F(RoomForOneFile, TenFilesEncryptAndDecrypt) {
    const stdfs::path top = disk_ / "t";
    std::vector<tree_file> tree;
    for (unsigned i = 0; i < 10; ++i)
        tree.push_back({"f" + std::to_string(i) + ".bin", pattern_bytes(300 << 10, i)});
    plant(top, tree);
    // Each container takes one page more than its source: one file at a time needs room for a
    // container and for that page of each file before it; the scrubs reuse the sources' pages.
    const std::uint64_t container_pages = (300 << 10) / 4096 + 1;
    // Files enough: the filler takes a folder and a file.
    leave_free({container_pages + tree.size() - 1, free_room().files - 2});
    if (HasFatalFailure()) return;
    // The worst moment for it: each scrub's first dummy is written only once the next container
    // is written whole, or given up as the disk was full.
    std::mutex lock;
    std::condition_variable next_written;
    std::vector<std::size_t> written;  // for each container written whole: given_up by then
    std::size_t given_up = 0;          // temporary files removed: the run met a full disk
    std::set<stdfs::path> scrubbed;
    scoped_fault_hook hook(
        [&](const aes::fs::call& c) {
            const bool temporary = is_temporary_name(c.target.filename().string());
            std::unique_lock hold(lock);
            if (c.what == aes::operation::set_attributes && temporary && c.system_call &&
                std::string_view(c.system_call) == "fchmod") {
                written.push_back(given_up);
                next_written.notify_all();
            } else if (c.what == aes::operation::remove && temporary) {
                ++given_up;
                next_written.notify_all();
            } else if (c.what == aes::operation::write && !temporary &&
                       scrubbed.insert(c.target).second && scrubbed.size() < tree.size()) {
                const std::size_t k = scrubbed.size();  // this scrub's file, from 1
                const bool next_ended = next_written.wait_for(hold, std::chrono::seconds(5), [&] {
                    return written.size() > k || (written.size() == k && given_up > written[k - 1]);
                });
                EXPECT_TRUE(next_ended) << "the run stalled after " << k << " files";
            }
            return 0;
        },
        hook_calls::as_they_come);
    for (const bool encrypting : {true, false}) {
        const std::string moment = encrypting ? "encrypting" : "decrypting";
        try {
            (encrypting ? aes::encode : aes::decode)(top, password, nullptr);
        } catch (const aes::error& e) {
            ADD_FAILURE() << moment << ": " << e.what();
        }
        expect_only_whole_files(top, tree, {false, false}, moment);
    }
    for (const tree_file& file : tree)
        EXPECT_EQ(read_file(top / file.relative), file.contents) << file.relative;
}

}  // namespace
