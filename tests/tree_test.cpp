// A run stays inside the tree it was given, loses no change made while it runs, and tells what
// it passed over.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>

#include "aes.h"
#include "faults.h"
#include "temp_folder.h"

namespace {

using namespace testing_support;
const std::string password = "pw";

#ifndef _WIN32  // MinGW's std::filesystem makes no links; windows_test.cpp has Windows's

// Someone swaps a folder for a link to a folder outside the tree while the run goes on: before
// the walk reaches it, or while the run is inside it. Nothing outside is read or deleted, and the
// folder taken away is left as it was or handled where it now lies.
TEST(StaysInside, AFolderSwappedForALinkMidRunIsNotFollowed) {
    for (const bool encrypting : {true, false}) {
        temp_folder folder;
        const stdfs::path t = folder / "t", outside = folder / "outside";
        write_file(outside / "a.txt", "outside's own");
        write_file(outside / "x.pk", "not ours");
        write_file(t / "sub" / "a.txt", "inside");
        write_file(t / "sub" / "b.txt", "inside too");
        write_file(t / "zzz" / "c.txt", "later");
        if (!encrypting) aes::encode(t, password);
        const auto outside_before = tree_of(outside);

        // zzz is swapped just as the walk opens it; sub once its first file is placed.
        bool zzz_swapped = false, sub_swapped = false;
        const auto swap = [&](const char* name) {
            stdfs::rename(t / name, folder / (std::string(name) + ".moved"));
            stdfs::create_directory_symlink(outside, t / name);
            return true;
        };
        {
            scoped_fault_hook swapping([&](const aes::fs::call& c) {
                if (!zzz_swapped && c.what == aes::operation::open_folder && c.target == t / "zzz")
                    zzz_swapped = swap("zzz");
                if (!sub_swapped && c.what == aes::operation::move &&
                    c.target.parent_path() == t / "sub")
                    sub_swapped = swap("sub");
                return 0;
            });
            passed_over_log watch;
            (encrypting ? aes::encode : aes::decode)(t, password, &watch);
            ASSERT_TRUE(zzz_swapped && sub_swapped);
            ASSERT_EQ(watch.passed.size(), 1u);
            EXPECT_EQ(watch.passed[0].entry, t / "zzz");
            EXPECT_EQ(watch.passed[0].reason, aes::passed_over::why::unlistable_folder);
        }
        EXPECT_EQ(tree_of(outside), outside_before) << encrypting;
        // The folder in hand was finished where it lies now, through its handle.
        const auto moved = names_in(folder / "sub.moved");
        EXPECT_EQ(moved.size(), 2u);
        EXPECT_EQ(moved.count("a.txt") + moved.count("b.txt"), encrypting ? 0u : 2u);
        EXPECT_EQ(names_in(folder / "zzz.moved").size(), 1u);
    }
}

// The file in hand is replaced (an editor saving by rename) or rewritten in place while it is
// read: the run fails, the new version stays, and no container of the old one is left.
TEST(ChangesDuringARun, ANewVersionSavedWhileEncryptingIsKept) {
    const std::string old_version = pattern_bytes(3 << 20, 1);
    const std::string new_version = pattern_bytes(3 << 20, 2);
    for (const bool in_place : {false, true}) {
        temp_folder folder;
        const stdfs::path source = folder / "a.bin";
        write_file(source, old_version);
        bool saved = false;
        {
            scoped_fault_hook save([&](const aes::fs::call& c) {
                if (c.what == aes::operation::read && c.target == source && !saved) {
                    saved = true;
                    if (in_place) {
                        write_file(source, new_version);  // same size, truncated and rewritten
                    } else {
                        write_file(folder / "a.bin.new", new_version);
                        stdfs::rename(folder / "a.bin.new", source);
                    }
                }
                return 0;
            });
            EXPECT_EQ(failure_of([&] { aes::encode(folder.path(), password); }),
                      aes::errc::changed_while_read)
                << in_place;
        }
        EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"a.bin"}) << in_place;
        EXPECT_EQ(read_file(source), new_version) << in_place;
    }
}

// Some folders, and their files, only open relative to their parent: paths past PATH_MAX.
struct deep_tree {
    static constexpr int depth = 24;
    const std::string level = std::string(200, 'd');  // 24 levels of 201 bytes: past 4096

    void plant(const stdfs::path& top) const {
        stdfs::create_directories(top);
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < depth; ++i) {
            EXPECT_EQ(::mkdirat(fd, level.c_str(), 0700), 0);
            const int below = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = below;
        }
        const int out = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT | O_EXCL, 0600);
        EXPECT_EQ(::write(out, "bottom", 6), 6);
        ::close(out);
        ::close(fd);
    }
    // The names in the deepest folder.
    std::set<std::string> bottom(const stdfs::path& top) const {
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < depth; ++i) {
            const int below = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = below;
        }
        std::set<std::string> names;
        DIR* listing = ::fdopendir(fd);
        while (const dirent* found = ::readdir(listing))
            if (found->d_name[0] != '.') names.insert(found->d_name);
        ::closedir(listing);
        return names;
    }
    // std::filesystem can't remove what lies past PATH_MAX: empty it from the bottom up.
    void remove(const stdfs::path& top) const {
        const scoped_working_directory walking(top);
        for (int i = 0; i < depth; ++i) stdfs::current_path(level);
        for (int i = 0; i <= depth; ++i) {
            for (const auto& entry : stdfs::directory_iterator(".")) stdfs::remove(entry.path());
            stdfs::current_path("..");
        }
    }
};

// A private file stays private and keeps its date through a round trip, and the files written
// on the way are never open to more users than the source is.
TEST(Attributes, PermissionsAndModificationTimeTravelThroughARoundTrip) {
    constexpr std::int64_t in_2020 = 1'580'000'000;
    for (const mode_t mode : {0600, 0644, 0400}) {
        temp_folder folder;
        const stdfs::path source = folder / "a.txt";
        write_file(source, "private");
        ASSERT_EQ(::chmod(source.c_str(), mode), 0);
        const timespec times[2] = {{in_2020, 0}, {in_2020, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
        const auto expect_kept = [&](const stdfs::path& file) {
            struct stat info;
            ASSERT_EQ(::stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, mode) << file;
            EXPECT_EQ(info.st_mtim.tv_sec, in_2020) << file;
        };
        scoped_fault_hook never_wider([&](const aes::fs::call& c) {
            struct stat info;
            if (c.target.filename().string().rfind(".aes-", 0) == 0 &&
                ::stat(c.target.c_str(), &info) == 0) {
                EXPECT_EQ(info.st_mode & 0077 & ~mode, 0u) << c.target;
            }
            return 0;
        });
        aes::encode(folder.path(), password);
        const auto names = names_in(folder.path());
        ASSERT_EQ(names.size(), 1u);
        expect_kept(folder / *names.begin());
        aes::decode(folder.path(), password);
        expect_kept(source);
    }
}

TEST(StaysInside, ATreeDeeperThanThePathLimitRoundTrips) {
    temp_folder folder;
    const stdfs::path t = folder / "t";
    const deep_tree tree;
    tree.plant(t);
    passed_over_log watch;
    aes::encode(t, password, &watch);
    EXPECT_TRUE(watch.passed.empty());
    const auto boxed = tree.bottom(t);
    ASSERT_EQ(boxed.size(), 1u);
    EXPECT_TRUE(is_container_name(*boxed.begin()));
    aes::decode(t, password, &watch);
    EXPECT_TRUE(watch.passed.empty());
    EXPECT_EQ(tree.bottom(t), std::set<std::string>{"deep.txt"});
    tree.remove(t);
}

#endif

TEST(Reports, FoldersThatCannotBeOpenedAreReportedAndTheRunGoesOn) {
    temp_folder folder;
    const stdfs::path t = folder / "t";
    write_file(t / "a.txt", "abc");
    write_file(t / "locked" / "b.txt", "def");
    write_file(t / "shut" / "c.txt", "ghi");
    passed_over_log watch;
    {
        scoped_fault_hook refuse([&](const aes::fs::call& c) {
            if (c.what == aes::operation::list_folder && c.target == t / "locked") return EACCES;
            if (c.what == aes::operation::open_folder && c.target == t / "shut") return EACCES;
            return 0;
        });
        aes::encode(t, password, &watch);
    }
    ASSERT_EQ(watch.passed.size(), 2u);
    for (const aes::passed_over& entry : watch.passed) {
        EXPECT_EQ(entry.reason, aes::passed_over::why::unlistable_folder);
        EXPECT_NE(entry.detail.find("Permission denied"), std::string::npos) << entry.detail;
    }
    EXPECT_EQ(names_in(t / "locked"), std::set<std::string>{"b.txt"});
    EXPECT_EQ(names_in(t / "shut"), std::set<std::string>{"c.txt"});
    EXPECT_EQ(names_in(t).count("a.txt"), 0u);
}

// A decryption stopped after restoring a file but before deleting its container (a kill, a
// failed flush), or an encryption stopped before deleting its source, leaves the file beside its
// container; running decryption again deletes the container instead of restoring a copy, whether
// the file still lacks the padding spaces or not. A file that differs gets the numbered copy.
TEST(Restore, AContainerWhoseFileIsAlreadyRestoredIsJustDeleted) {
    struct {
        std::string source;
        std::string there;  // what holds the name when decryption comes
        bool restored;
    } const cases[] = {
        {"abc", padded("abc"), true},
        {"abc", "abc", true},
        {"abc", "abc" + std::string(5, ' '), true},
        {"", "", true},
        {std::string(16, 'q'), std::string(16, 'q'), true},
        {std::string(17, 'q'), std::string(17, 'q'), true},
        {"abc ", "abc", true},  // a trailing space of its own is not told from the padding
        {"abc", "ab", false},
        {"abc", "abd", false},
        {"abc", "abc" + std::string(13, ' ') + "x", false},
        {"abc", padded("abc") + " ", false},
        {std::string(17, 'q'), std::string(16, 'q'), false},
    };
    for (const auto& c : cases) {
        temp_folder folder;
        write_file(folder / "a.txt", c.source);
        aes::encode(folder.path(), password);
        write_file(folder / "a.txt", c.there);
        aes::decode(folder.path(), password);
        auto expected = std::map<std::string, std::string>{{"a.txt", c.there}};
        if (!c.restored) expected.emplace("a (1).txt", padded(c.source));
        EXPECT_EQ(tree_of(folder.path()), expected) << '"' << c.source << "\" beside \"" << c.there;
    }
}

#ifndef _WIN32  // MinGW's std::filesystem makes no hard links
// Two names of one container, as a backup made of hard links leaves: the first restores the
// file, the second finds it restored and goes too. Deleting the first moved the second's change
// time; that was the run's own doing, not someone else's change.
TEST(Restore, TwoNamesOfOneContainerRestoreOneFile) {
    temp_folder folder;
    write_file(folder / "a.txt", "abc");
    aes::encode(folder / "a.txt", password);
    const std::string box = names_in(folder.path()).begin()->c_str();
    stdfs::create_hard_link(folder / box, folder / ("zz" + box));
    aes::decode(folder.path(), password);
    EXPECT_EQ(tree_of(folder.path()),
              (std::map<std::string, std::string>{{"a.txt", padded("abc")}}));
}
#endif

// The disk fills while restored files wait for their folder's flush: those are finished, their
// containers deleted, and the restore that ran out of room is tried once more.
TEST(Restore, RunningOutOfRoomFinishesWaitingRestoresAndTriesAgain) {
    temp_folder folder;
    for (const char* name : {"a", "b", "c"}) write_file(folder / name, name);
    aes::encode(folder.path(), password);
    int writes = 0;
    {
        scoped_fault_hook full([&](const aes::fs::call& c) {
            return c.what == aes::operation::write && ++writes == 3 ? ENOSPC : 0;
        });
        aes::decode(folder.path(), password);
    }
    EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"a", "b", "c"}));
}

#ifndef _WIN32  // names as bytes; Windows counts UTF-16 units
TEST(Names, NumberedNamesAreShortenedToFitAndOverlongStoredNamesRefused) {
    const std::string e_acute = "\xc3\xa9";
    std::string acutes;
    for (int i = 0; i < 125; ++i) acutes += e_acute;
    const struct {
        std::string taken;
        unsigned n;
        std::string numbered;
    } cases[] = {
        {"a.txt", 1, "a (1).txt"},
        {std::string(250, 'n') + ".txt", 1, std::string(247, 'n') + " (1).txt"},
        {std::string(250, 'n') + ".txt", 12345, std::string(243, 'n') + " (12345).txt"},
        // The extension leaves the stem no room to give way: it is shortened itself.
        {"a." + std::string(253, 'x'), 1, "a (1)." + std::string(249, 'x')},
        {"." + std::string(254, 'x'), 1, "." + std::string(250, 'x') + " (1)"},  // all stem
        {"abc." + acutes, 1, "abc (1)." + acutes.substr(0, 246)},  // never half a character
    };
    for (const auto& c : cases) {
        const std::string made = aes::fs::numbered(c.taken, c.n).string();
        EXPECT_EQ(made, c.numbered) << c.taken;
        EXPECT_LE(made.size(), aes::fs::max_name_units) << c.taken;
    }

    // A run meets one: the restored file takes the numbered name beside it.
    temp_folder folder;
    const std::string taken = "a." + std::string(253, 'x');
    write_file(folder / taken, "first");
    aes::savepk(folder.path(), "x.pk", {taken, std::string(16, 'z')});
    aes::decode(folder / "x.pk", password);
    EXPECT_EQ(names_in(folder.path()),
              (std::set<std::string>{taken, "a (1)." + std::string(249, 'x')}));

    const temp_folder other;
    aes::savepk(other.path(), "y.pk", {std::string(256, 'n'), std::string(16, 'z')});
    EXPECT_EQ(failure_of([&] { aes::decode(other / "y.pk", password); }), aes::errc::name_too_long);
    EXPECT_EQ(names_in(other.path()), std::set<std::string>{"y.pk"});
}
#endif

TEST(Errors, CarryTheOperationAndASecondFailure) {
    temp_folder folder;
    write_file(folder / "a.txt", "abc");
    {
        scoped_fault_hook deny(
            [&](const aes::fs::call& c) { return c.what == aes::operation::open ? EACCES : 0; });
        try {
            aes::encode(folder / "a.txt", password);
            ADD_FAILURE() << "the run succeeded";
        } catch (const aes::error& e) {
            EXPECT_EQ(e.failed_operation(), aes::operation::open);
            EXPECT_EQ(e.path(), folder / "a.txt");
            EXPECT_EQ(e.then(), nullptr);
        }
    }
    // A restore fails, and finishing the one restored before it fails too: both are told.
    write_file(folder / "b.txt", "def");
    aes::encode(folder.path(), password);
    int opens = 0;
    scoped_fault_hook fail([&](const aes::fs::call& c) {
        if (c.what == aes::operation::open && ++opens == 2) return EIO;
        if (c.what == aes::operation::flush_folder) return ENOSPC;
        return 0;
    });
    try {
        aes::decode(folder.path(), password);
        ADD_FAILURE() << "the run succeeded";
    } catch (const aes::error& e) {
        EXPECT_EQ(e.kind(), aes::errc::io_error);
        ASSERT_NE(e.then(), nullptr);
        EXPECT_EQ(e.then()->kind(), aes::errc::disk_full);
        EXPECT_EQ(e.then()->failed_operation(), aes::operation::flush_folder);
    }
}

// Progress within a large file, and a stop there that leaves the file as it was.
TEST(Observer, StoppingInsideALargeFileLeavesItUntouched) {
    const std::string contents = pattern_bytes((3 << 20) + 5);
    for (const bool encrypting : {true, false}) {
        temp_folder folder;
        write_file(folder / "big.bin", contents);
        if (!encrypting) aes::encode(folder.path(), password);
        const auto before = tree_of(folder.path());
        struct : aes::observer {
            std::vector<std::uint64_t> done;
            void bytes_done(std::uint64_t so_far, std::uint64_t) override {
                done.push_back(so_far);
            }
            bool stop_requested() override { return done.size() == 2; }
        } watch;
        EXPECT_EQ(failure_of([&] {
                      (encrypting ? aes::encode : aes::decode)(folder.path(), password, &watch);
                  }),
                  aes::errc::cancelled);
        EXPECT_EQ(watch.done, (std::vector<std::uint64_t>{1 << 20, 2 << 20}));
        EXPECT_EQ(tree_of(folder.path()), before) << encrypting;
    }
}

TEST(Survey, CountsFilesAndTellsContainersAndAWrongPasswordApart) {
    temp_folder folder;
    const stdfs::path t = folder / "t";
    for (int i = 0; i < 20; ++i)
        write_file(t / "sub" / ("f" + std::to_string(i)), pattern_bytes(17 + 3 * i, i));
    aes::encode(t / "sub", password);
    write_file(t / "plain.txt", "12345");
    write_file(t / "upkeep.txt", "not a container");

    const aes::survey before = aes::survey_of(t);
    EXPECT_EQ(before.files, 22u);
    EXPECT_EQ(before.decode_files, 21u);  // the containers and upkeep.txt
    EXPECT_EQ(before.containers.size(), 20u);
    EXPECT_EQ(before.looking_right + before.looking_wrong, 0u);  // no key, no look

    const aes::survey right = aes::survey_of(t, password);
    EXPECT_GE(right.looking_right, 19u);  // one file of random bytes is 32 bytes long
    const aes::survey wrong = aes::survey_of(t, "wrong");
    EXPECT_GE(wrong.looking_wrong, 18u);

    // Files whose length is a multiple of 16 show the right key in their first block: text, or
    // the zero bytes of a binary format's head.
    const temp_folder aligned;
    std::string text;
    while (text.size() < 4096) text += "第一行 line of text\n";
    text.resize(4096 - 16);
    text += "0123456789abcdef";
    write_file(aligned / "notes.txt", text);
    write_file(aligned / "image.png",
               std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + pattern_bytes(4096 - 16));
    aes::encode(aligned.path(), password);
    EXPECT_EQ(aes::survey_of(aligned.path(), password).looking_right, 2u);
    EXPECT_EQ(aes::survey_of(aligned.path(), "wrong").looking_wrong, 2u);

    std::set<std::string> stored;
    for (const auto& box : right.containers) stored.insert(box.stored_name);
    EXPECT_EQ(stored.size(), 20u);
    EXPECT_EQ(stored.count("f0"), 1u);
    EXPECT_EQ(tree_of(t).size(), 22u);  // nothing changed
}

}  // namespace
