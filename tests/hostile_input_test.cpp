// Hostile or broken input gives a clear failure or the documented result, and nothing outside the
// folder of the run is touched.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include "aes.h"
#include "faults.h"
#include "recoverable.h"
#include "temp_folder.h"

namespace {

using namespace testing_support;
const std::string password = "hostile";
const stdfs::path vectors = VECTORS_DIR;

// Containers that are not well formed, whatever their lengths claim, stay as they were and
// nothing is written: named alone they end the run, in a folder they are passed over.
TEST(HostileInput, MalformedContainersAreLeftUntouched) {
    temp_folder folder;
    write_file(folder / "outside" / "x", "mine");
    std::size_t seen = 0;
    for (const auto& vector : stdfs::directory_iterator(vectors / "bad")) {
        ++seen;
        // An empty one is what a placement cut short after claiming the name leaves: it goes
        // (crash_test.cpp).
        if (stdfs::file_size(vector.path()) == 0) continue;
        for (const bool folder_mode : {false, true}) {
            const stdfs::path t = folder / "t";
            write_file(t / "box.pk", read_file(vector.path()));
            const auto before = tree_of(folder.path());
            EXPECT_EQ(outcome_of([&] { aes::decode(folder_mode ? t : t / "box.pk", password); }),
                      folder_mode ? outcome{} : aes::errc::not_a_container)
                << vector.path().filename();
            EXPECT_EQ(tree_of(folder.path()), before) << vector.path().filename();
            stdfs::remove_all(t);
        }
    }
    EXPECT_GT(seen, 0u);
}

#ifndef _WIN32  // MinGW's std::filesystem makes no links, and permissions here are POSIX's
enum class planted_at { restore_name, temporary_name, container_name };

// A link, to a file outside or to nothing yet, planted where the engine is about to write: it
// is never written through, followed or replaced; the engine takes another name.
TEST(HostileInput, LinksPlantedWhereTheEngineWritesAreNotFollowed) {
    for (const planted_at where :
         {planted_at::restore_name, planted_at::temporary_name, planted_at::container_name}) {
        for (const bool dangling : {false, true}) {
            const std::string which =
                std::to_string(static_cast<int>(where)) + (dangling ? ", dangling" : ", to a file");
            temp_folder folder;
            write_file(folder / "outside" / "x", "mine");
            const stdfs::path target = folder / "outside" / (dangling ? "new" : "x");
            const stdfs::path t = folder / "t";
            write_file(t / "a.txt", "abc");
            if (where == planted_at::restore_name) {
                aes::encode(t / "a.txt", password);
                stdfs::create_symlink(target, t / "a.txt");
            }
            stdfs::path planted;
            {
                scoped_fault_hook plant([&](const aes::fs::call& c) {
                    const stdfs::path& p = c.target;
                    const bool temporary = is_temporary_name(p.filename().string());
                    if (planted.empty() &&
                        ((where == planted_at::temporary_name && c.what == aes::operation::create &&
                          temporary) ||
                         (where == planted_at::container_name && c.what == aes::operation::move))) {
                        planted = p;
                        stdfs::create_symlink(target, p);
                    }
                    return 0;
                });
                if (where == planted_at::restore_name)
                    aes::decode(t, password);
                else
                    aes::encode(t / "a.txt", password);
            }
            if (where == planted_at::restore_name) {
                planted = t / "a.txt";
                EXPECT_EQ(read_file(t / "a (1).txt"), padded("abc")) << which;
            } else {
                ASSERT_FALSE(planted.empty()) << which;
                EXPECT_FALSE(stdfs::exists(t / "a.txt")) << which;
                // The container went to another name, and restores.
                for (const std::string& name : names_in(t))
                    if (is_container_name(name) && t / name != planted)
                        aes::decode(t / name, password);
                EXPECT_EQ(read_file(t / "a.txt"), padded("abc")) << which;
            }
            EXPECT_TRUE(stdfs::is_symlink(planted)) << which;
            EXPECT_EQ(stdfs::read_symlink(planted), target) << which;
            EXPECT_EQ(tree_of(folder / "outside"),
                      (std::map<std::string, std::string>{{"x", "mine"}}))
                << which;
        }
    }
}

// Runs the engine in a process that holds no privilege, so that permissions hold even when the
// tests run as root: then a child drops to the user nobody, and the tree is handed to it first.
// Returns nullopt, with a reason, when that can't be done.
std::optional<outcome> run_unprivileged(const stdfs::path& tree, const std::function<void()>& run,
                                        std::string& why_not) {
    if (::geteuid() != 0) return outcome_of(run);
    constexpr uid_t nobody = 65534;
    std::vector<stdfs::path> handed{tree};
    for (const auto& entry : stdfs::recursive_directory_iterator(tree))
        handed.push_back(entry.path());
    for (const stdfs::path& p : handed)
        if (::lchown(p.c_str(), nobody, nobody) != 0) {
            why_not = "cannot hand " + p.string() + " to nobody: " + std::strerror(errno);
            return std::nullopt;
        }
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(98);
        try {
            run();
        } catch (const aes::error& e) {
            ::_exit(100 + static_cast<int>(e.kind()));
        } catch (const std::exception& e) {
            std::cerr << "the run failed oddly: " << e.what() << std::endl;
            ::_exit(99);
        }
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        throw std::runtime_error("the unprivileged run did not end normally");
    const int code = WEXITSTATUS(status);
    if (code == 98) {
        why_not = "cannot drop to the user nobody";
        return std::nullopt;
    }
    if (code == 99) throw std::runtime_error("the unprivileged run threw something unexpected");
    return code == 0 ? outcome() : outcome(static_cast<aes::errc>(code - 100));
}

// The files under top with their contents, containers shown by the name they store.
tree_view view(const stdfs::path& top) {
    return view_of(top, [](std::string contents) { return contents; });
}

// A file that can't be read, a folder that can't be listed or written, a container that can't be
// read: each ends the run with errc::no_access where it is met and leaves it as it was; a folder
// that can't be listed is passed over. Subfolders come before a folder's own files, so in a tree
// the two subfolders are done before the run reaches t's own secret.txt.
TEST(HostileInput, WhatCannotBeReadOrWrittenIsLeftAsItWas) {
    using files = tree_view;
    const files both_subfolders_done = {{"outside/x", "mine"},
                                        {"t/before/c.txt", "container"},
                                        {"t/locked/b.txt", "container"},
                                        {"t/secret.txt", "abc"}};
    const struct {
        const char* what;
        const char* locked;  // below t, chmod'ed to mode for the run
        mode_t mode;
        bool encrypting;
        bool folder_mode;
        outcome expected;
        files after;  // empty: as before
    } cases[] = {
        {"unreadable file", "secret.txt", 0, true, false, aes::errc::no_access, {}},
        {"unreadable file in a tree", "secret.txt", 0, true, true, aes::errc::no_access,
         both_subfolders_done},
        {"unlistable folder",
         "locked",
         0,
         true,
         true,
         std::nullopt,
         {{"outside/x", "mine"},
          {"t/before/c.txt", "container"},
          {"t/locked/b.txt", "def"},
          {"t/secret.txt", "container"}}},
        {"read-only folder", ".", 0555, true, true, aes::errc::no_access, both_subfolders_done},
        {"unreadable container", "secret.txt", 0, false, false, aes::errc::no_access, {}},
    };
    for (const auto& c : cases) {
        temp_folder folder;
        write_file(folder / "outside" / "x", "mine");
        const stdfs::path t = folder / "t";
        write_file(t / "before" / "c.txt", "ghi");
        write_file(t / "locked" / "b.txt", "def");
        write_file(t / "secret.txt", "abc");
        if (!c.encrypting) {
            aes::encode(t / "secret.txt", password);
            for (const std::string& name : names_in(t))
                if (is_container_name(name)) stdfs::rename(t / name, t / "secret.txt");
        }
        const files before = view(folder.path());
        ASSERT_EQ(::chmod((t / c.locked).c_str(), c.mode), 0) << c.what;

        const stdfs::path path = c.folder_mode ? t : t / "secret.txt";
        std::string why_not;
        const std::optional<outcome> ended = run_unprivileged(
            folder.path(),
            [&] { (c.encrypting ? aes::encode : aes::decode)(path, password, nullptr); }, why_not);
        if (!ended) GTEST_SKIP() << why_not << "; not tested";
        ASSERT_EQ(::chmod((t / c.locked).c_str(), 0755), 0);

        EXPECT_EQ(*ended, c.expected) << c.what;
        EXPECT_EQ(view(folder.path()), c.after.empty() ? before : c.after) << c.what;
    }
}

#endif

}  // namespace
