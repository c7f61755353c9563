// The engine never loses a file and never replaces one, whatever fails.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <functional>
#include <map>
#include <optional>

#include "aes.h"
#include "faults.h"
#include "recoverable.h"
#include "temp_folder.h"
#include "tools.h"

namespace {

using namespace testing_support;
const std::string password = "pw";

TEST(NoReplace, RestoringBesideATakenNameNumbersTheNewFile) {
    temp_folder folder;
    struct {
        std::string name;
        std::vector<std::string> numbered;
    } const cases[] = {
        {"a.txt", {"a (1).txt", "a (2).txt"}},
        {"README", {"README (1)", "README (2)"}},
        {"archive.tar.gz", {"archive.tar (1).gz", "archive.tar (2).gz"}},
    };
    for (const auto& c : cases) {
        const stdfs::path t = folder / c.name;  // a folder of its own per case
        write_file(t / c.name, "first");
        for (std::size_t i = 0; i < c.numbered.size(); ++i) {
            aes::savepk(t, "x.pk", {c.name, std::string(16, 'z')});
            aes::decode(t / "x.pk", password);
            EXPECT_TRUE(stdfs::exists(t / c.numbered[i])) << c.numbered[i];
        }
        EXPECT_EQ(read_file(t / c.name), "first");
    }
}

// Someone takes the first drawn name just before the container moves there: the container
// goes under a name drawn again, and the squatter's file stays.
TEST(NoReplace, ATakenContainerNameIsDrawnAgain) {
    struct {
        const char* how;
        std::function<stdfs::path(const stdfs::path&)> squatted;  // for the name drawn
    } const cases[] = {
        {"the same name", [](const stdfs::path& drawn) { return drawn; }},
#ifdef _WIN32
        // Names differ only in case on Windows's file systems: such a name is taken as well.
        {"in other case",
         [](const stdfs::path& drawn) {
             std::wstring upper = drawn.filename().native();
             std::transform(upper.begin(), upper.end(), upper.begin(), ::towupper);
             return drawn.parent_path() / upper;
         }},
#endif
    };
    for (const auto& c : cases) {
        temp_folder folder;
        write_file(folder / "a.txt", "abc");
        int renames = 0;
        stdfs::path squatted;
        {
            scoped_fault_hook squat([&](const aes::fs::call& call) {
                if (call.what == aes::operation::move && renames++ == 0) {
                    squatted = c.squatted(call.target);
                    write_file(squatted, "someone else's");
                }
                return 0;
            });
            aes::encode(folder / "a.txt", password);
        }
        EXPECT_EQ(renames, 2) << c.how;
        EXPECT_EQ(read_file(squatted), "someone else's") << c.how;
        auto names = names_in(folder.path());
        EXPECT_EQ(names.erase(squatted.filename().string()), 1u) << c.how;
        ASSERT_EQ(names.size(), 1u) << c.how;
        EXPECT_TRUE(is_container_name(*names.begin())) << c.how << ": " << *names.begin();
    }
}

// Fails the n-th file operation of a run for every n, with the system's usual reasons, over a tree
// of mixed sizes. After each failure the disk must hold exactly what the failure rules say for the
// step that failed, with no temporary file left, and decrypting must then bring every file back.

// A failure as the platform's file layer meets it: its own error code (errno, or a Win32 error
// code), and the kind the platform's map makes of it.
struct played_failure {
    int code;
    const char* name;
    aes::errc kind;
};

// The failures are played in turn, one per failed run, so that every code meets many steps.
struct sweep_case {
    bool encrypting;
    const char* name;
    std::vector<played_failure> failures;
};

void PrintTo(const sweep_case& c, std::ostream* out) {
    *out << (c.encrypting ? "encrypting, " : "decrypting, ") << c.name;
}

class FaultSweep : public testing::TestWithParam<sweep_case> {};

std::string digest(const std::string& contents) {
    return std::to_string(contents.size()) + " bytes #" +
           std::to_string(std::hash<std::string>{}(contents) % 1'000'000);
}

// The tree's files and a digest of their contents, containers shown by the name they store.
using disk = tree_view;
disk disk_of(const stdfs::path& top) { return view_of(top, digest); }

constexpr int big_chunks = 2;  // a failure may fall between the big file's two chunks

// Where one file of the tree stands after a run.
enum class standing {
    plain,       // only the file under its name: the untouched source, or the restored file
    boxed,       // only a complete container for it
    both,        // the file under its name and a complete container
    boxed_dummy  // a complete container, and a scrub dummy under the name
};

// One file operation of a run, and the file (source or container) it belongs to: the index of
// the file handed out, -1 before the first.
struct step {
    aes::operation what;
    stdfs::path path;
    int in_hand;
};

// Whether an operation what on p came before the last of ops.
bool happened_before(const std::vector<step>& ops, aes::operation what, const stdfs::path& p) {
    return std::any_of(ops.begin(), ops.end() - 1,
                       [&](const step& op) { return op.what == what && op.path == p; });
}

// What the failure rules leave of the file in hand when the last of ops failed.
standing standing_after(bool encrypting, const std::vector<step>& ops, const stdfs::path& in_hand) {
    const step& failed = ops.back();
    const auto happened = [&](aes::operation what, const auto& match) {
        return std::any_of(ops.begin(), ops.end() - 1,
                           [&](const step& op) { return op.what == what && match(op); });
    };
    if (!encrypting) {
        // Restored files are flushed once per folder for several of them, then their containers
        // deleted; a failed run flushes and deletes once more. So a failing flush or delete
        // costs no restored file its container's deletion, and anything else fails before the
        // file is restored.
        // Looking at a container again before deleting it belongs to that last step too.
        const bool finishing = failed.what == aes::operation::flush_folder ||
                               failed.what == aes::operation::remove ||
                               failed.what == aes::operation::inspect;
        if (!finishing) return standing::boxed;
        const bool restored = happened(
            aes::operation::move, [&](const step& op) { return op.in_hand == failed.in_hand; });
        return restored ? standing::plain : standing::boxed;
    }
    // The folder flush after the container's placing: the container is in place. A flush for
    // several containers stands for the first of them.
    if (failed.what == aes::operation::flush_folder) return standing::both;
    // Opening, reading or looking at the source (a look that fails after the container is placed
    // takes the container away again), or writing the container under its temporary name.
    // A look after the source's deletion is the scrub's at its dummy, which then goes.
    const bool source_deleted =
        happened(aes::operation::remove, [&](const step& op) { return op.path == failed.path; });
    if (failed.path != in_hand || failed.what == aes::operation::open ||
        failed.what == aes::operation::read ||
        (failed.what == aes::operation::inspect && !source_deleted))
        return standing::plain;
    if (failed.what == aes::operation::remove)
        return source_deleted ? standing::boxed_dummy : standing::both;
    return standing::boxed;  // a scrub dummy that could not be made or written is not left
}

TEST_P(FaultSweep, FailingAnyOperationOfARunLosesNothing) {
    const sweep_case param = GetParam();
    const standing untouched = param.encrypting ? standing::plain : standing::boxed;
    const standing done = param.encrypting ? standing::boxed : standing::plain;
    const std::string dummy = digest(std::string(aes::scrub_pattern));
    // Each tree file's contents as planted and as decryption gives them back.
    std::map<std::string, std::string> as_planted, as_restored;
    for (const tree_file& file : mixed_tree(big_chunks)) {
        as_planted[file.relative] = digest(file.contents);
        as_restored[file.relative] = digest(padded(file.contents));
    }
    temp_folder folder(memory_backed_temp());
    const stdfs::path top = folder / "t";
    // Each operation of each file in turn (sweep_every_operation).
    int failed_runs = 0;
    const int swept =
        sweep_every_operation(static_cast<int>(mixed_tree(big_chunks).size()), [&](sweep_try& one) {
            const played_failure& played =
                param.failures[static_cast<std::size_t>(failed_runs) % param.failures.size()];
            plant(top, mixed_tree(big_chunks));
            // The file of the tree that each source or container stands for.
            std::map<stdfs::path, std::string> original_of;
            if (param.encrypting) {
                for (const tree_file& file : mixed_tree(big_chunks))
                    original_of[top / file.relative] = file.relative;
            } else {
                aes::encode(top, password);
                for (const auto& entry : stdfs::recursive_directory_iterator(top))
                    if (entry.is_regular_file())
                        original_of[entry.path()] =
                            (stdfs::relative(entry.path().parent_path(), top) /
                             aes::loadpk(entry.path()).encodefilename)
                                .lexically_normal()
                                .generic_string();
            }

            struct watcher : sweep_watch {
                using sweep_watch::sweep_watch;
                std::vector<stdfs::path> started, finished;
                void file_started(const stdfs::path& file) override {
                    sweep_watch::file_started(file);
                    started.push_back(file);
                }
                void file_finished(const stdfs::path& file) override { finished.push_back(file); }
            } watch(one.at, one.sampling);
            std::vector<step> ops;  // up to the failing one, in the order the hook was called
            bool injected = false;
            std::optional<aes::error> failure;
            {
                scoped_fault_hook fail([&](const aes::fs::call& c) {
                    int in_hand = -1;
                    const bool here = watch.reached(c, &in_hand);
                    if (injected) return 0;
                    ops.push_back({c.what, c.target, in_hand});
                    injected = here;
                    return injected ? played.code : 0;
                });
                try {
                    (param.encrypting ? aes::encode : aes::decode)(top, password, &watch);
                } catch (const aes::error& e) {
                    failure = e;
                }
            }
            if (!injected) {  // past this file's last operation
                ASSERT_FALSE(failure) << failure->what();
                return;
            }
            one.reached = true;
            ++failed_runs;

            const step& failed = ops.back();
            const stdfs::path in_hand =
                failed.in_hand < 0 ? stdfs::path() : watch.started.at(failed.in_hand);
            const std::string where = std::string(played.name) + " at " + one.at.said() + ", " +
                                      std::to_string(static_cast<int>(failed.what)) + " of " +
                                      stdfs::relative(failed.path, folder.path()).string();
            std::map<std::string, standing> expected;
            for (const tree_file& file : mixed_tree(big_chunks))
                expected[file.relative] = untouched;
            if (failed.path == top && failed.what == aes::operation::inspect) {
                // The top can't be seen as a folder: taken for a file, it is refused untouched.
                ASSERT_TRUE(failure) << where << ": the run did not fail";
                EXPECT_EQ(failure->kind(), aes::errc::not_a_regular_file) << where;
            } else if (failed.what == aes::operation::list_folder ||
                       failed.what == aes::operation::open_folder) {
                // A folder that can't be opened or listed is passed over whole, without a failure.
                ASSERT_FALSE(failure) << where << ": " << failure->what();
                for (const stdfs::path& file : watch.started) expected[original_of.at(file)] = done;
                const std::string passed_over = stdfs::relative(failed.path, top).generic_string();
                for (const tree_file& file : mixed_tree(big_chunks)) {
                    const bool below =
                        passed_over == "." || file.relative.rfind(passed_over + "/", 0) == 0;
                    EXPECT_EQ(expected[file.relative] == untouched, below)
                        << where << ": " << file.relative;
                }
            } else if (!param.encrypting && failed.what == aes::operation::open &&
                       failed.path == in_hand && played.kind == aes::errc::no_access) {
                // A container the running user may not read is passed over: the run goes on.
                ASSERT_FALSE(failure) << where << ": " << failure->what();
                for (const stdfs::path& file : watch.started) expected[original_of.at(file)] = done;
                expected[original_of.at(in_hand)] = untouched;
            } else if (!failure && played.kind == aes::errc::disk_full) {
                // Out of room, the run finished what waited for its folder's flush (decryption: the
                // restores, deleting their containers; encryption: the sources, deleted) and tried
                // the file in hand once more: the run went on. So did a deletion or scrub, once
                // the write in flight beside it was over.
                if (param.encrypting) {
                    const bool deleting = happened_before(ops, aes::operation::remove, failed.path);
                    EXPECT_TRUE(is_temporary_name(failed.path.filename().string()) ||
                                failed.what == aes::operation::move || deleting ||
                                failed.what == aes::operation::remove)
                        << where;
                }
                for (const stdfs::path& file : watch.started) expected[original_of.at(file)] = done;
                for (const tree_file& file : mixed_tree(big_chunks))
                    EXPECT_EQ(expected[file.relative], done) << where << ": " << file.relative;
            } else {
                ASSERT_TRUE(failure) << where << ": the run did not fail";
                EXPECT_EQ(failure->kind(), played.kind) << where << ": " << failure->what();
                // Writing a container or a restored file is reported against the file in hand,
                // which the user knows, not the temporary file or the name it was moving to.
                const bool placing =
                    is_temporary_name(failed.path.filename().string()) ||
                    failed.what == aes::operation::move ||
                    (failed.what == aes::operation::flush_folder && param.encrypting);
                EXPECT_EQ(failure->path(), placing ? in_hand : failed.path) << where;
                // As one file at a time: the files before the failing one done, the later ones
                // untouched, even those already started beside the earlier ones' scrubs.
                const auto failing = watch.started.begin() + failed.in_hand;
                for (auto file = watch.started.begin(); file != failing; ++file)
                    expected[original_of.at(*file)] = done;
                expected[original_of.at(in_hand)] = standing_after(param.encrypting, ops, in_hand);
                if (param.encrypting) {
                    EXPECT_EQ(watch.finished,
                              std::vector<stdfs::path>(watch.started.begin(), failing))
                        << where;
                }
            }

            disk on_disk, restored;
            for (const tree_file& file : mixed_tree(big_chunks)) {
                const standing now = expected.at(file.relative);
                const std::string& name = file.relative;
                const std::string& restored_contents = as_restored.at(name);
                const std::string& plain =
                    param.encrypting ? as_planted.at(name) : restored_contents;
                if (now == standing::plain || now == standing::both) on_disk.emplace(name, plain);
                if (now != standing::plain) on_disk.emplace(name, "container");
                if (now == standing::boxed_dummy) on_disk.emplace(name, dummy);
                // Decrypting afterwards restores each container under its name: a file there that
                // already holds what it restores to, padding spaces or not, is kept and the
                // container goes; a scrub dummy gives way to the restored file.
                if (now == standing::plain || now == standing::both) restored.emplace(name, plain);
                if (now == standing::boxed || now == standing::boxed_dummy)
                    restored.emplace(name, restored_contents);
            }
            ASSERT_EQ(disk_of(top), on_disk) << where;
            aes::decode(top, password);
            ASSERT_EQ(disk_of(top), restored) << where << ", then decrypted";
        });
    EXPECT_GT(swept, 3 * static_cast<int>(mixed_tree(big_chunks).size()));
}

// Codes that the file layer reads as plain failures: none is one it handles itself (a name
// taken, a call the file system lacks). On POSIX a sweep per kind; under Wine, where one
// encryption sweep takes minutes, the kinds take turns within one sweep per direction, so that the
// Windows map is met with each code.
#ifdef _WIN32
const std::vector<played_failure> windows_failures = {
    {ERROR_CRC, "ERROR_CRC", aes::errc::io_error},
    {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED", aes::errc::no_access},
    {ERROR_DISK_FULL, "ERROR_DISK_FULL", aes::errc::disk_full},
    {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION", aes::errc::no_access},
    {ERROR_HANDLE_DISK_FULL, "ERROR_HANDLE_DISK_FULL", aes::errc::disk_full},
    {ERROR_WRITE_PROTECT, "ERROR_WRITE_PROTECT", aes::errc::no_access},
    {ERROR_FILE_TOO_LARGE, "ERROR_FILE_TOO_LARGE", aes::errc::file_too_large},
    {ERROR_LOCK_VIOLATION, "ERROR_LOCK_VIOLATION", aes::errc::no_access},
};
const sweep_case sweep_cases[] = {
    {true, "Win32Errors", windows_failures},
    {false, "Win32Errors", windows_failures},
};
#else
const std::vector<played_failure> io_failures = {
    {EIO, "EIO", aes::errc::io_error},
    {EROFS, "EROFS", aes::errc::read_only},
    {EBUSY, "EBUSY", aes::errc::in_use},
};
const std::vector<played_failure> no_room = {
    {ENOSPC, "ENOSPC", aes::errc::disk_full},
    {EDQUOT, "EDQUOT", aes::errc::disk_full},
};
const std::vector<played_failure> denied = {
    {EACCES, "EACCES", aes::errc::no_access},
    {EPERM, "EPERM", aes::errc::no_access},
};
const sweep_case sweep_cases[] = {
    {true, "IoFailures", io_failures}, {false, "IoFailures", io_failures},
    {true, "NoRoom", no_room},         {false, "NoRoom", no_room},
    {true, "Denied", denied},          {false, "Denied", denied},
};
#endif

INSTANTIATE_TEST_SUITE_P(NoLoss, FaultSweep, testing::ValuesIn(sweep_cases),
                         [](const testing::TestParamInfo<sweep_case>& info) {
                             return std::string(info.param.encrypting ? "Encrypting"
                                                                      : "Decrypting") +
                                    info.param.name;
                         });

// Decryption flushes a folder once for several restored files before deleting their containers.
// When that flush or a deletion fails once, the failed run flushes and deletes again, wherever
// in the run the batch ends: no restored file keeps its container, to be restored twice later.
TEST(NoLoss, AFailedFlushOrDeleteStillRemovesTheContainersOfRestoredFiles) {
    for (const aes::operation failing : {aes::operation::flush_folder, aes::operation::remove}) {
        for (const bool at_the_end : {true, false}) {
            const std::string which =
                std::to_string(static_cast<int>(failing)) + (at_the_end ? ", last folder" : "");
            temp_folder folder;
            const stdfs::path t = folder / "t";
            // Two files in the folder whose batch fails; a subfolder's batch ends first.
            const stdfs::path batch = at_the_end ? t : t / "sub";
            write_file(batch / "a.txt", "abc");
            write_file(batch / "b.txt", "def");
            if (!at_the_end) write_file(t / "c.txt", "ghi");
            aes::encode(t, password);
            bool failed = false;
            {
                scoped_fault_hook once([&](const aes::fs::call& c) {
                    if (c.what != failing || failed) return 0;
                    failed = true;
                    return io_failure;
                });
                EXPECT_EQ(failure_of([&] { aes::decode(t, password); }), aes::errc::io_error)
                    << which;
            }
            EXPECT_EQ(names_in(batch), (std::set<std::string>{"a.txt", "b.txt"})) << which;
        }
    }
}

TEST(Scrub, RewritesTheNameTwoToThreeHundredTimesAndLeavesNothing) {
    temp_folder folder;
    write_file(folder / "a.txt", "abc");
    int creates = 0;
    {
        scoped_fault_hook count([&](const aes::fs::call& c) {
            const stdfs::path& p = c.target;
            if (c.what == aes::operation::create && p == folder / "a.txt") ++creates;
            return 0;
        });
        aes::encode(folder / "a.txt", password);
    }
    EXPECT_GE(creates, 200);
    EXPECT_LE(creates, 300);
    EXPECT_EQ(names_in(folder.path()).count("a.txt"), 0u);
}

#ifndef _WIN32  // MinGW's std::filesystem makes no links; windows_test.cpp has Windows's
TEST(Scrub, NeverWritesThroughSomethingPlantedAtTheName) {
    temp_folder folder;
    write_file(folder / "outside.txt", "precious");
    write_file(folder / "t" / "a.txt", "abc");
    {
        scoped_fault_hook plant([&](const aes::fs::call& c) {
            const stdfs::path& p = c.target;
            if (c.what == aes::operation::create && p == folder / "t" / "a.txt")
                stdfs::create_symlink(folder / "outside.txt", p);
            return 0;
        });
        EXPECT_EQ(failure_of([&] { aes::encode(folder / "t" / "a.txt", password); }),
                  aes::errc::in_use);
    }
    EXPECT_EQ(read_file(folder / "outside.txt"), "precious");
    // The container was complete before the source went: it still restores.
    stdfs::remove(folder / "t" / "a.txt");
    aes::decode(folder / "t", password);
    EXPECT_EQ(read_file(folder / "t" / "a.txt"), padded("abc"));
}
#endif

TEST(Limits, ASourceTooLargeForAContainerIsLeftAlone) {
    temp_folder folder;
    const stdfs::path big = folder / "big.bin";
    write_file(big, "");
    stdfs::resize_file(big, std::uint64_t{1} << 32);  // sparse: costs no disk
    EXPECT_EQ(failure_of([&] { aes::encode(big, password); }), aes::errc::file_too_large);
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"big.bin"});
    EXPECT_EQ(stdfs::file_size(big), std::uint64_t{1} << 32);
}

#ifndef _WIN32  // Windows shares a source being read for reading only: windows_test.cpp
TEST(Limits, ASourceThatChangesWhileReadIsLeftAlone) {
    for (const bool grows : {true, false}) {
        temp_folder folder;
        const stdfs::path source = folder / "a.bin";
        const std::string contents = pattern_bytes(3 << 20);
        write_file(source, contents);
        bool changed = false;
        {
            scoped_fault_hook change([&](const aes::fs::call& c) {
                const stdfs::path& p = c.target;
                if (c.what == aes::operation::read && p == source && !changed) {
                    changed = true;
                    if (grows)
                        write_file(source, contents + "more");
                    else
                        stdfs::resize_file(source, 100);
                }
                return 0;
            });
            EXPECT_EQ(failure_of([&] { aes::encode(source, password); }),
                      aes::errc::changed_while_read);
        }
        EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"a.bin"}) << grows;
    }
}
#endif

#ifndef _WIN32  // FIFOs are POSIX's; windows_test.cpp refuses Windows's devices
// Named alone, a FIFO is refused; met in a folder, it is passed over and reported, and the run
// goes on past it. Neither blocks on a FIFO without a writer.
TEST(Limits, SpecialFilesAreRefusedWhenNamedAndPassedOverInAFolder) {
    temp_folder folder;
    const stdfs::path t = folder / "t";
    write_file(t / "a.txt", "abc");
    ASSERT_EQ(::mkfifo((t / "pk-fifo").c_str(), 0600), 0);
    EXPECT_EQ(failure_of([&] { aes::encode(t / "pk-fifo", password); }),
              aes::errc::not_a_regular_file);
    for (const bool encrypting : {true, false}) {
        passed_over_log watch;
        (encrypting ? aes::encode : aes::decode)(t, password, &watch);
        ASSERT_EQ(watch.passed.size(), 1u);
        EXPECT_EQ(watch.passed[0].entry, t / "pk-fifo");
        EXPECT_EQ(watch.passed[0].reason, aes::passed_over::why::special_file);
        EXPECT_EQ(names_in(t).count("a.txt"), encrypting ? 0u : 1u);
        EXPECT_EQ(names_in(t).size(), 2u);
    }
}
#endif

// Such a container is left as it is and nothing is written anywhere: named alone it ends the run,
// in a folder it is passed over.
TEST(Names, StoredNamesThatLeaveTheFolderAreRefused) {
    temp_folder folder;
    write_file(folder / "outside" / "x", "mine");
    const std::string cases[] = {
        "", ".", "..", "../x", "../outside/x", "/abs", "a/b", "a/", std::string("a\0b", 3)};
    for (const bool folder_mode : {false, true}) {
        for (const std::string& name : cases) {
            const stdfs::path t = folder / "t";
            stdfs::create_directories(t);
            aes::savepk(t, "evil.pk", {name, std::string(16, 'z')});
            const auto before = tree_of(folder.path());
            EXPECT_EQ(outcome_of([&] { aes::decode(folder_mode ? t : t / "evil.pk", password); }),
                      folder_mode ? outcome{} : aes::errc::unsafe_stored_name)
                << name;
            EXPECT_EQ(tree_of(folder.path()), before) << name;
            EXPECT_EQ(names_in(t), std::set<std::string>{"evil.pk"}) << name;
            EXPECT_FALSE(stdfs::exists("/abs"));
            stdfs::remove_all(t);
        }
    }
}

#ifndef _WIN32  // byte names are POSIX's; Windows names are UTF-16
TEST(Names, ByteNamesThatAreNotUtf8RoundTripExactly) {
    temp_folder folder;
    const std::string odd = "caf\xE9-\xFF\xED\xB2\x80.txt";  // Latin-1, a stray byte, a surrogate
    write_file(folder / odd, "abc");
    aes::encode(folder / odd, password);
    const auto names = names_in(folder.path());
    ASSERT_EQ(names.size(), 1u);
    const std::string stored = aes::loadpk(folder / *names.begin()).encodefilename;
    EXPECT_EQ(stored, "caf\xED\xB3\xA9-\xED\xB3\xBF\xED\xB3\xAD\xED\xB2\xB2\xED\xB2\x80.txt");
    aes::decode(folder / *names.begin(), password);
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{odd});
}
#endif

#ifndef _WIN32  // on Windows they restore as UTF-16 surrogates: windows_test.cpp
TEST(Names, LoneSurrogatesFromOtherSystemsRestoreAsTheirBytes) {
    temp_folder folder;
    aes::savepk(folder.path(), "x.pk", {"f\xED\xA0\x80.txt", std::string(16, 'z')});
    aes::decode(folder / "x.pk", password);
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"f\xED\xA0\x80.txt"});
}
#endif

}  // namespace
