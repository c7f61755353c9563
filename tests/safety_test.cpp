// The engine never loses a file and never replaces one, whatever fails.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>

#include "aes.h"
#include "faults.h"
#include "temp_folder.h"

namespace {

using namespace testing_support;
const std::string password = "pw";

aes::errc failure_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const aes::error& e) {
        return e.kind();
    }
    ADD_FAILURE() << "the run succeeded";
    return aes::errc::io_error;
}

std::string padded(const std::string& contents) {
    return contents + std::string((16 - contents.size() % 16) % 16, ' ');
}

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

TEST(NoReplace, ATakenContainerNameIsDrawnAgain) {
    temp_folder folder;
    write_file(folder / "a.txt", "abc");
    int renames = 0;
    stdfs::path squatted;
    {
        // Someone takes the first drawn name just before the container moves there.
        scoped_fault_hook squat([&](std::string_view operation, const stdfs::path& p) {
            if (operation == "rename" && renames++ == 0) {
                squatted = p;
                write_file(p, "someone else's");
            }
            return 0;
        });
        aes::encode(folder / "a.txt", password);
    }
    EXPECT_EQ(renames, 2);
    EXPECT_EQ(read_file(squatted), "someone else's");
    const auto names = names_in(folder.path());
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(names.count("a.txt"), 0u);
}

// Fails the n-th file operation of a run for every n, and checks after each that nothing is lost:
// the source is intact, or a complete container restores it, and no temporary file stays.
TEST(NoLoss, FailingAnyOperationOfARunLosesNothing) {
    const std::string contents = pattern_bytes(3000);
    for (const bool encrypting : {true, false}) {
        for (int fail_at = 0;; ++fail_at) {
            temp_folder folder;
            write_file(folder / "t" / "a.txt", contents);
            write_file(folder / "t" / "b.txt", "second");
            if (!encrypting) aes::encode(folder / "t", password);

            int count = 0;
            try {
                scoped_fault_hook fail([&](std::string_view, const stdfs::path&) {
                    return count++ == fail_at ? EIO : 0;
                });
                (encrypting ? aes::encode : aes::decode)(folder / "t", password, nullptr);
            } catch (const aes::error&) {
            }

            for (const auto& name : names_in(folder / "t"))
                ASSERT_EQ(name.find(".tmp"), std::string::npos) << "left " << name;
            aes::decode(folder / "t", password);  // whatever was encrypted comes back
            const auto tree = tree_of(folder / "t");
            // A scrub whose delete failed leaves a dummy under the name: the file comes back
            // beside it.
            for (const auto& [name, numbered, original] :
                 {std::tuple{"a.txt", "a (1).txt", contents},
                  std::tuple{"b.txt", "b (1).txt", std::string("second")}}) {
                auto holds = [&](const std::string& file) {
                    return tree.count(file) &&
                           (tree.at(file) == original || tree.at(file) == padded(original));
                };
                ASSERT_TRUE(holds(name) || holds(numbered))
                    << name << " lost when operation " << fail_at << " failed while "
                    << (encrypting ? "encrypting" : "decrypting");
            }
            if (count <= fail_at) break;  // every operation of the run has had its turn
        }
    }
}

TEST(Scrub, RewritesTheNameTwoToThreeHundredTimesAndLeavesNothing) {
    temp_folder folder;
    write_file(folder / "a.txt", "abc");
    int creates = 0;
    {
        scoped_fault_hook count([&](std::string_view operation, const stdfs::path& p) {
            if (operation == "create" && p == folder / "a.txt") ++creates;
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
        scoped_fault_hook plant([&](std::string_view operation, const stdfs::path& p) {
            if (operation == "create" && p == folder / "t" / "a.txt")
                stdfs::create_symlink(folder / "outside.txt", p);
            return 0;
        });
        EXPECT_EQ(failure_of([&] { aes::encode(folder / "t" / "a.txt", password); }),
                  aes::errc::name_clash);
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
            scoped_fault_hook change([&](std::string_view operation, const stdfs::path& p) {
                if (operation == "read" && p == source && !changed) {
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
TEST(Limits, SpecialFilesAreRefusedWithoutBlocking) {
    temp_folder folder;
    write_file(folder / "t" / "a.txt", "abc");
    ASSERT_EQ(::mkfifo((folder / "t" / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(failure_of([&] { aes::encode(folder / "t" / "fifo", password); }),
              aes::errc::not_a_regular_file);
    ::rename((folder / "t" / "fifo").c_str(), (folder / "t" / "pk-fifo").c_str());
    EXPECT_EQ(failure_of([&] { aes::decode(folder / "t", password); }),
              aes::errc::not_a_regular_file);
}
#endif

TEST(Names, StoredNamesThatLeaveTheFolderAreRefused) {
    temp_folder folder;
    const std::string cases[] = {"", ".", "..", "../x", "/abs", "a/b", std::string("a\0b", 3)};
    for (const std::string& name : cases) {
        const stdfs::path t = folder / "t";
        stdfs::create_directories(t);
        aes::savepk(t, "evil.pk", {name, std::string(16, 'z')});
        const std::string before = read_file(t / "evil.pk");
        EXPECT_EQ(failure_of([&] { aes::decode(t / "evil.pk", password); }),
                  aes::errc::unsafe_stored_name)
            << name;
        EXPECT_EQ(names_in(t), std::set<std::string>{"evil.pk"}) << name;
        EXPECT_EQ(read_file(t / "evil.pk"), before);
        stdfs::remove_all(t);
    }
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{});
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
