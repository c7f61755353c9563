// A run stays inside the tree it was given, loses no change made while it runs, and tells what
// it passed over.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <latch>
#include <thread>

#include "aes.h"
#include "faults.h"
#include "temp_folder.h"
#include "tools.h"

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
// Owner and group travel too where the run may set them: root's run gives a user's file back
// to that user.
TEST(Attributes, PermissionsAndModificationTimeTravelThroughARoundTrip) {
    constexpr std::int64_t in_2020 = 1'580'000'000;
    const struct {
        mode_t mode;
        bool another_users;
    } cases[] = {{0600, true}, {0600, false}, {0644, false}, {0400, false}};
    for (const auto& [mode, another_users] : cases) {
        if (another_users && ::geteuid() != 0) continue;  // only root can set up or keep that
        const uid_t owner = another_users ? 4242 : ::getuid();
        const gid_t group = another_users ? 4343 : ::getgid();
        temp_folder folder;
        const stdfs::path source = folder / "a.txt";
        write_file(source, "private");
        ASSERT_EQ(::chmod(source.c_str(), mode), 0);
        ASSERT_EQ(::chown(source.c_str(), owner, group), 0);
        const timespec times[2] = {{in_2020, 0}, {in_2020, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
        const auto expect_kept = [&](const stdfs::path& file) {
            struct stat info;
            ASSERT_EQ(::stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, mode) << file;
            EXPECT_EQ(info.st_mtim.tv_sec, in_2020) << file;
            EXPECT_EQ(info.st_uid, owner) << file;
            EXPECT_EQ(info.st_gid, group) << file;
        };
        scoped_fault_hook never_wider([&](const aes::fs::call& c) {
            struct stat info;
            if (is_temporary_name(c.target.filename().string()) &&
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

#ifndef _WIN32  // the open-file limit is POSIX's
// Deeper than the process may open files: a child process whose limit is 256, soft and hard,
// encrypts and decrypts a tree of 300 nested folders with a file in each.
TEST(StaysInside, ATreeDeeperThanTheOpenFileLimitRoundTrips) {
    temp_folder folder(memory_backed_temp());
    std::map<std::string, std::string> planted;
    std::string relative = "t";
    for (int depth = 0; depth < 300; ++depth) {
        relative += "/d";
        planted[relative.substr(2) + "/f"] = padded(std::to_string(depth));
        write_file(folder / relative / "f", std::to_string(depth));
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit few = {256, 256};
        int code = ::setrlimit(RLIMIT_NOFILE, &few) == 0 ? 0 : 2;
        try {
            if (code == 0) aes::encode(folder / "t", password);
            if (code == 0) aes::decode(folder / "t", password);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            code = 1;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(tree_of(folder / "t"), planted);
}
#endif

// Two runs on one tree at once, on two threads as in two processes: the second waits for the
// first to leave each folder, then lists what the first left, so no file is restored twice, none
// is lost, and none gets a numbered copy. Moves are slowed, so that without the wait the runs
// would meet.
TEST(TwoRuns, OnOneTreeAtOnceMakeNoDuplicates) {
#ifdef _WIN32
    GTEST_SKIP()
        << "Windows runs take no folder lock yet: the named mutex hung two runs under Wine";
#endif
    const struct {
        bool first_encrypts, second_encrypts, encrypted_before;
    } cases[] = {{false, false, true}, {true, false, false}, {false, true, true}};
    for (const auto& c : cases) {
        temp_folder folder(memory_backed_temp());
        const stdfs::path t = folder / "t";
        std::map<std::string, std::string> restored;
        for (int i = 0; i < 24; ++i) {
            const std::string relative = (i % 3 == 0 ? "sub/g" : "g") + std::to_string(i);
            write_file(t / relative, "file " + std::to_string(i));
            restored[relative] = padded("file " + std::to_string(i));
        }
        if (c.encrypted_before) aes::encode(t, password);
        {
            scoped_fault_hook slow(
                [](const aes::fs::call& call) {
                    if (call.what == aes::operation::move)
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    return 0;
                },
                hook_calls::as_they_come);
            std::latch both(2);
            std::vector<outcome> ended(2);
            std::vector<std::thread> runs;
            for (const bool encrypts : {c.first_encrypts, c.second_encrypts}) {
                runs.emplace_back([&, encrypts, at = runs.size()] {
                    both.arrive_and_wait();
                    ended[at] = outcome_of(
                        [&] { (encrypts ? aes::encode : aes::decode)(t, password, nullptr); });
                });
            }
            for (std::thread& run : runs) run.join();
            EXPECT_EQ(ended, std::vector<outcome>(2));
        }
        aes::decode(t, password);  // what an encryption run left
        EXPECT_EQ(tree_of(t), restored) << c.first_encrypts << c.second_encrypts;
    }
}

#ifndef _WIN32
// A run waiting for another's lock still hears a stop: it ends cancelled, having changed nothing,
// whether it was given the folder or a file in it.
TEST(TwoRuns, AStopIsHeardWhileWaiting) {
    temp_folder folder;
    const stdfs::path t = folder / "t";
    write_file(t / "a.txt", "abc");
    const int held = ::open(t.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as another process's run would hold it
    struct stopper : aes::observer {
        int asked = 0;
        bool stop_requested() override { return ++asked > 3; }
    };
    for (const stdfs::path& named : {t, t / "a.txt"}) {
        stopper stop;
        const aes::error e = error_of([&] { aes::encode(named, password, &stop); });
        EXPECT_EQ(e.kind(), aes::errc::cancelled) << e.what();
        EXPECT_EQ(e.path(), t) << e.what();
        EXPECT_EQ(stop.asked, 4) << named;
        EXPECT_EQ(tree_of(t), (std::map<std::string, std::string>{{"a.txt", "abc"}}));
    }
    ::close(held);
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
            if (c.what == aes::operation::list_folder && c.target == t / "locked")
                return access_denied;
            if (c.what == aes::operation::open_folder && c.target == t / "shut")
                return access_denied;
            return 0;
        });
        aes::encode(t, password, &watch);
    }
    // The system's own words for the refusal: Windows's end in its code.
#ifdef _WIN32
    const std::string said = "(" + std::to_string(access_denied) + ")";
#else
    const std::string said = "Permission denied";
#endif
    ASSERT_EQ(watch.passed.size(), 2u);
    for (const aes::passed_over& entry : watch.passed) {
        EXPECT_EQ(entry.reason, aes::passed_over::why::unlistable_folder);
        EXPECT_NE(entry.detail.find(said), std::string::npos) << entry.detail;
    }
    EXPECT_EQ(names_in(t / "locked"), std::set<std::string>{"b.txt"});
    EXPECT_EQ(names_in(t / "shut"), std::set<std::string>{"c.txt"});
    EXPECT_EQ(names_in(t).count("a.txt"), 0u);
}

// A decryption stopped after restoring a file but before deleting its container (a kill, a
// failed flush), or an encryption stopped before deleting its source, leaves the file beside its
// container; running decryption again deletes the container instead of restoring a copy, whether
// the file still lacks the padding spaces or not. An encryption stopped in its scrub leaves a
// dummy under the name, empty or holding the scrub's 31 "0"s: the file is restored in its place.
// Any other file keeps its name and the restored one gets the numbered name.
TEST(Restore, NoNumberedCopyBesideTheFileItselfOrAScrubDummy) {
    enum class then { kept, replaced, numbered };
    const std::string dummy(aes::scrub_pattern);
    struct {
        std::string source;
        std::string there;  // what holds the name when decryption comes
        then outcome;
    } const cases[] = {
        {"abc", padded("abc"), then::kept},
        {"abc", "abc", then::kept},
        {"abc", "abc" + std::string(5, ' '), then::kept},
        {"", "", then::kept},
        {std::string(16, 'q'), std::string(16, 'q'), then::kept},
        {std::string(17, 'q'), std::string(17, 'q'), then::kept},
        {"abc ", "abc", then::kept},  // a trailing space of its own is not told from the padding
        {dummy, dummy, then::kept},
        {"abc", "", then::replaced},
        {"abc", dummy, then::replaced},
        {"", dummy, then::replaced},
        {"abc", "ab", then::numbered},
        {"abc", "abd", then::numbered},
        {"abc", "abc" + std::string(13, ' ') + "x", then::numbered},
        {"abc", padded("abc") + " ", then::numbered},
        {std::string(17, 'q'), std::string(16, 'q'), then::numbered},
        {"abc", dummy.substr(1), then::numbered},
        {"abc", dummy.substr(1) + "1", then::numbered},
        {"abc", dummy + "0", then::numbered},
    };
    for (const auto& c : cases) {
        temp_folder folder;
        write_file(folder / "a.txt", c.source);
        aes::encode(folder.path(), password);
        write_file(folder / "a.txt", c.there);
        aes::decode(folder.path(), password);
        auto expected = std::map<std::string, std::string>{
            {"a.txt", c.outcome == then::replaced ? padded(c.source) : c.there}};
        if (c.outcome == then::numbered) expected.emplace("a (1).txt", padded(c.source));
        EXPECT_EQ(tree_of(folder.path()), expected) << '"' << c.source << "\" beside \"" << c.there;
    }
}

// Two containers of one name in a folder, one of an empty file: whichever the run restores
// first, the other finds a file this run restored, no dummy, and takes the numbered name.
TEST(Restore, AFileTheRunRestoredIsNoScrubDummy) {
    for (const bool empty_first : {true, false}) {
        temp_folder folder;
        for (const std::string& contents :
             {std::string(empty_first ? "" : "abc"), std::string(empty_first ? "abc" : "")}) {
            write_file(folder / "a.txt", contents);
            aes::encode(folder / "a.txt", password);
        }
        aes::decode(folder.path(), password);
        const auto restored = tree_of(folder.path());
        ASSERT_EQ(names_in(folder.path()), (std::set<std::string>{"a.txt", "a (1).txt"}));
        EXPECT_EQ((std::multiset<std::string>{restored.at("a.txt"), restored.at("a (1).txt")}),
                  (std::multiset<std::string>{"", padded("abc")}));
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
            return c.what == aes::operation::write && ++writes == 3 ? no_space : 0;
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

// A folder that forbids deleting (an append-only one) keeps the temporary file of a failed
// write: the failure names it as its second failure, and says what it holds.
TEST(Errors, ATemporaryFileThatCannotGoIsNamedWithWhatItHolds) {
    const struct {
        bool encrypting;
        const char* holds;
    } cases[] = {{true, "enciphered"}, {false, "plain"}};
    for (const auto& c : cases) {
        temp_folder folder;
        write_file(folder / "a.txt", "abc");
        if (!c.encrypting) aes::encode(folder.path(), password);
        const auto before = tree_of(folder.path());
        const auto temporary = [](const aes::fs::call& call) {
            return is_temporary_name(call.target.filename().string());
        };
        scoped_fault_hook forbid([&](const aes::fs::call& call) {
            const bool forbidden = call.what == aes::operation::move ||
                                   (call.what == aes::operation::remove && temporary(call));
            return forbidden ? access_denied : 0;
        });
        const aes::error e = error_of(
            [&] { (c.encrypting ? aes::encode : aes::decode)(folder.path(), password, nullptr); });
        EXPECT_EQ(e.failed_operation(), aes::operation::move);
        ASSERT_NE(e.then(), nullptr) << e.what();
        const aes::error& left = *e.then();
        EXPECT_EQ(left.failed_operation(), aes::operation::remove);
        EXPECT_EQ(left.path().parent_path(), folder.path());
        EXPECT_TRUE(stdfs::exists(left.path())) << left.path();
        EXPECT_NE(left.reason().find("left behind"), std::string::npos) << left.reason();
        EXPECT_NE(left.reason().find(c.holds), std::string::npos) << left.reason();
        auto now = tree_of(folder.path());
        EXPECT_EQ(now.erase(stdfs::relative(left.path(), folder.path()).string()), 1u);
        EXPECT_EQ(now, before);
    }
}

TEST(Errors, CarryTheOperationAndASecondFailure) {
    temp_folder folder;
    write_file(folder / "a.txt", "abc");
    {
        scoped_fault_hook deny([&](const aes::fs::call& c) {
            return c.what == aes::operation::open ? access_denied : 0;
        });
        const aes::error e = error_of([&] { aes::encode(folder / "a.txt", password); });
        EXPECT_EQ(e.failed_operation(), aes::operation::open);
        EXPECT_EQ(e.path(), folder / "a.txt");
        EXPECT_EQ(e.then(), nullptr);
    }
    // A restore fails, and finishing the one restored before it fails too: both are told.
    write_file(folder / "b.txt", "def");
    aes::encode(folder.path(), password);
    int opens = 0;
    scoped_fault_hook fail([&](const aes::fs::call& c) {
        if (c.what == aes::operation::open && ++opens == 2) return io_failure;
        if (c.what == aes::operation::flush_folder) return no_space;
        return 0;
    });
    const aes::error e = error_of([&] { aes::decode(folder.path(), password); });
    EXPECT_EQ(e.kind(), aes::errc::io_error);
    ASSERT_NE(e.then(), nullptr);
    EXPECT_EQ(e.then()->kind(), aes::errc::disk_full);
    EXPECT_EQ(e.then()->failed_operation(), aes::operation::flush_folder);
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
