// A real full disk: a small tmpfs mounted for the test, so that the system itself runs out of
// space or of room for new files at whatever step a run has reached.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "aes.h"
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

class FullDisk : public testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; not tested";
        stdfs::create_directory(disk_);
        if (::mount("pklock-test", disk_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                    "size=256k,nr_inodes=64,mode=0700") != 0)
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

    temp_folder folder_;
    stdfs::path disk_ = folder_ / "disk";
    bool mounted_ = false;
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

}  // namespace
