// What file systems lack and other programs do: no rename flags or hard links (exFAT and FAT
// through FUSE), no room for permissions, a program writing to a file the run is about to delete.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "aes.h"
#include "faults.h"
#include "recoverable.h"
#include "temp_folder.h"

namespace {

using namespace testing_support;
const std::string password = "places";

const std::vector<tree_file>& small_tree() {
    static const std::vector<tree_file> files = {
        {"sub/empty", ""},
        {"sub/a.txt", pattern_bytes(300, 1)},
        {"b.bin", pattern_bytes(70000, 2)},
    };
    return files;
}

void expect_round_trip(const stdfs::path& top, const std::string& moment) {
    for (const tree_file& file : small_tree())
        EXPECT_EQ(read_file(top / file.relative), padded(file.contents))
            << moment << ": " << file.relative;
    EXPECT_EQ(view_of(top, [](const std::string&) { return ""; }).size(), small_tree().size())
        << moment << ": files other than the tree's";
}

// Each way of placing round-trips a tree; a way the file system lacks is asked for once, at the
// first move, not at every file.
TEST(Placing, EveryWayRoundTripsAndIsChosenOncePerFileSystem) {
    const int moves = 2 * static_cast<int>(small_tree().size());  // encryption and decryption
    const struct {
        const char* file_system;
        lacking_file_system lacks;
        std::map<std::string, int> asked;  // system calls that place a file
    } cases[] = {
        {"with rename flags", {}, {{"renameat2", moves}}},
        {"without rename flags", no_rename_flags, {{"renameat2", 1}, {"linkat", moves}}},
        {"without rename flags or hard links",
         no_rename_flags_nor_links,
         {{"renameat2", 1}, {"linkat", 1}, {"renameat", moves}}},
    };
    for (const auto& c : cases) {
        temp_folder folder;
        const stdfs::path top = folder / "t";
        plant(top, small_tree());
        std::map<std::string, int> asked;
        {
            scoped_fault_hook hook([&](const aes::fs::call& call) {
                if (call.what == aes::operation::move && call.system_call)
                    ++asked[call.system_call];
                return c.lacks(call);
            });
            aes::encode(top, password);
            expect_only_whole_files(top, small_tree(), {false, false}, c.file_system);
            aes::decode(top, password);
        }
        expect_round_trip(top, c.file_system);
        EXPECT_EQ(asked, c.asked) << c.file_system;
    }
}

// A file another program puts in place of the claim before the move onto it is never replaced:
// the container takes another name.
TEST(Placing, AClaimTakenOverByAnotherProgramIsLeftToIt) {
    temp_folder folder;
    const stdfs::path top = folder / "t";
    write_file(top / "a.txt", "mine");
    std::optional<stdfs::path> taken;
    {
        scoped_fault_hook hook([&](const aes::fs::call& c) {
            // The look at the claim, just before the move onto it: the run looks at no other
            // container name.
            if (!taken && c.what == aes::operation::inspect && c.target.extension() == ".pk") {
                taken = c.target;
                stdfs::remove(c.target);
                write_file(c.target, "theirs");
            }
            return no_rename_flags_nor_links(c);
        });
        aes::encode(top / "a.txt", password);
    }
    ASSERT_TRUE(taken);
    EXPECT_EQ(read_file(*taken), "theirs");
    stdfs::remove(*taken);
    aes::decode(top, password);
    EXPECT_EQ(names_in(top), std::set<std::string>{"a.txt"});
    EXPECT_EQ(read_file(top / "a.txt"), padded("mine"));
}

// Permissions and times travel where the file system holds them; a refusal that means it can't
// leaves the file without them and the run goes on, any other refusal ends it.
TEST(Attributes, OnlyAFileSystemThatCantHoldThemIsPassedOver) {
    const struct {
        const char* call;
        int errnum;
        outcome ended;
    } cases[] = {
        {"fchmod", ENOSYS, std::nullopt},
        {"fchmod", EOPNOTSUPP, std::nullopt},
        {"futimens", ENOTSUP, std::nullopt},
        {"futimens", ENOSYS, std::nullopt},
        // This is no FAT-like file system: it holds permissions, so EPERM is a refusal.
        {"fchmod", EPERM, aes::errc::no_access},
        {"futimens", EIO, aes::errc::io_error},
    };
    for (const auto& c : cases) {
        for (const bool encrypting : {true, false}) {
            const std::string moment = std::string(encrypting ? "encrypting" : "decrypting") +
                                       ", " + c.call + " refused: " + std::strerror(c.errnum);
            temp_folder folder;
            const stdfs::path top = folder / "t";
            plant(top, small_tree());
            if (!encrypting) aes::encode(top, password);
            {
                scoped_fault_hook hook([&](const aes::fs::call& call) {
                    return call.system_call && std::string_view(call.system_call) == c.call
                               ? c.errnum
                               : 0;
                });
                EXPECT_EQ(outcome_of([&] {
                              (encrypting ? aes::encode : aes::decode)(top, password, nullptr);
                          }),
                          c.ended)
                    << moment;
            }
            expect_only_whole_files(top, small_tree(), {false, false}, moment);
            expect_all_restored(top, small_tree(), password, moment);
        }
    }
}

// Whether this folder's file system grants read leases, which tell a program's opening for
// writing.
bool leases_work(const stdfs::path& folder) {
    const stdfs::path probe = folder / "lease-probe";
    write_file(probe, "");
    const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
    const bool granted = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (fd >= 0) ::close(fd);
    stdfs::remove(probe);
    return granted;
}

// A source another program holds open for writing is not deleted: what it writes after the read
// would go into a deleted file. The run ends there with the source's name; nothing is lost.
TEST(OtherPrograms, ASourceOpenForWritingIsLeftAsItIs) {
    temp_folder folder;
    if (!leases_work(folder.path())) GTEST_SKIP() << "no read leases here; not tested";
    const stdfs::path log = folder / "t" / "app.log";
    write_file(log, "line 1\n");
    const int writer = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const aes::error e = error_of([&] { aes::encode(log, password); });
    EXPECT_EQ(e.kind(), aes::errc::in_use) << e.what();
    EXPECT_EQ(e.path(), log) << e.what();
    EXPECT_NE(std::string(e.what()).find("in use by another program"), std::string::npos);
    ASSERT_EQ(::write(writer, "line 2\n", 7), 7);
    ::close(writer);
    EXPECT_EQ(names_in(folder / "t"), std::set<std::string>{"app.log"});
    EXPECT_EQ(read_file(log), "line 1\nline 2\n");
}

// A program appending to a log, opening it anew for each line as `>>` does, while the log's name
// is scrubbed: its lines go into a scrub dummy under the name, or a file of its own there. No line
// is lost: the run ends telling it, and the program's file stays.
TEST(OtherPrograms, LinesAppendedDuringTheScrubAreKept) {
    constexpr int lines = 300;
    for (int round = 0; round < 4; ++round) {
        temp_folder folder;
        const stdfs::path top = folder / "t";
        const stdfs::path log = top / "app.log";
        write_file(log, "before\n");
        std::atomic<bool> scrubbing = false;
        std::thread appender([&] {
            while (!scrubbing) std::this_thread::yield();
            for (int i = 1; i <= lines; ++i) {
                const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0) << std::strerror(errno);
                const std::string line = "line " + std::to_string(i) + "\n";
                EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
                ::close(fd);
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
        outcome ended;
        {
            scoped_fault_hook hook(
                [&](const aes::fs::call& c) {
                    if (c.what == aes::operation::create && c.target == log) scrubbing = true;
                    return 0;
                },
                hook_calls::as_they_come);
            ended = outcome_of([&] { aes::encode(log, password); });
        }
        scrubbing = true;
        appender.join();
        // Unless the scrub was over before the program's first line.
        EXPECT_TRUE(!ended || *ended == aes::errc::in_use) << "round " << round;
        aes::decode(top, password);
        std::string all;
        for (const auto& entry : stdfs::directory_iterator(top)) all += read_file(entry.path());
        std::set<int> found;
        for (std::size_t at = all.find("line "); at != std::string::npos;
             at = all.find("line ", at + 1)) {
            const std::size_t digits = at + 5;
            const std::size_t end = all.find_first_not_of("0123456789", digits);
            if (end != digits && end != std::string::npos && all[end] == '\n')
                found.insert(std::stoi(all.substr(digits, end - digits)));
        }
        // One line may go: that of an open met in the instant between the scrub's last look and
        // its deletion. The lease tells the run of it, which then ends saying so; the scrub of
        // that name stops there, so no later line can go.
        std::vector<int> lost;
        for (int i = 1; i <= lines; ++i)
            if (!found.count(i)) lost.push_back(i);
        EXPECT_LE(lost.size(), 1u) << "round " << round << ": lines lost from " << lost.front();
        if (!lost.empty()) {
            EXPECT_TRUE(ended && *ended == aes::errc::in_use)
                << "round " << round << ": line " << lost.front() << " lost untold";
        }
        EXPECT_NE(all.find("before\n"), std::string::npos) << "round " << round;
        if (HasFailure()) return;
    }
}

}  // namespace
