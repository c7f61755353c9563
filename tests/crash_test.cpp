// Runs killed with SIGKILL at many moments lose nothing: every file stays intact, or lies in a
// complete container that restores it, or has been restored; nothing under a final name is ever
// cut short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <new>
#include <thread>

#include "aes.h"
#include "faults.h"
#include "recoverable.h"
#include "temp_folder.h"

namespace {

using namespace testing_support;
const std::string password = "crash";

// A kill may land inside the big file too: between any two of its three chunks.
constexpr int big_chunks = 3;

void plant(const stdfs::path& top, bool encrypted) {
    plant(top, mixed_tree(big_chunks));
    if (encrypted) aes::encode(top, password);
}

// A killed run may leave its temporary file, a scrub dummy while encrypting, and where files are
// placed by claiming their names, an empty claim.
void expect_recoverable(const stdfs::path& top, bool encrypting, bool claims,
                        const std::string& moment) {
    expect_only_whole_files(top, mixed_tree(big_chunks), {true, encrypting, claims}, moment);
    expect_all_restored(top, mixed_tree(big_chunks), password, moment);
}

// A run on a file system as the tests' own, or on one without rename flags or hard links, where
// files are placed by claiming their names.
struct kill_case {
    bool encrypting;
    bool claiming;
};

std::string name_of(const testing::TestParamInfo<kill_case>& info) {
    return std::string(info.param.encrypting ? "Encrypting" : "Decrypting") +
           (info.param.claiming ? "ByClaimingNames" : "");
}

// Runs run in a child process, which ends with it; returns the child's pid.
pid_t in_child(const std::function<void()>& run) {
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child != 0) return child;
    try {
        run();
    } catch (const std::exception& e) {
        std::cerr << "the run failed: " << e.what() << std::endl;
        ::_exit(2);
    }
    ::_exit(0);
}

// True when the child was killed, false when it ended on its own, which it must have done
// successfully.
bool wait_for(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return false;
}

void run(bool encrypting, const stdfs::path& top, aes::observer* watch = nullptr) {
    (encrypting ? aes::encode : aes::decode)(top, password, watch);
}

// The kill lands just before each operation of each file in turn (sweep_every_operation): every
// step of a container's writing and of a source's deletion is hit; the scrub's hundreds of like
// cycles are sampled.
class KillAtEachStep : public testing::TestWithParam<kill_case> {};

TEST_P(KillAtEachStep, LosesNothing) {
    const bool encrypting = GetParam().encrypting;
    const lacking_file_system lacks =
        GetParam().claiming ? no_rename_flags_nor_links : lacking_file_system{};
    temp_folder folder(memory_backed_temp());
    const stdfs::path top = folder / "t";
    // What the child's run notes for the sampling, shared with this process.
    void* const shared = ::mmap(nullptr, sizeof(scrub_sampling), PROT_READ | PROT_WRITE,
                                MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    const int kills =
        sweep_every_operation(static_cast<int>(mixed_tree(big_chunks).size()), [&](sweep_try& one) {
            plant(top, !encrypting);
            scrub_sampling* const noted = new (shared) scrub_sampling(one.sampling);
            const pid_t child = in_child([&] {
                sweep_watch watch(one.at, *noted);
                aes::fs::set_fault_hook([&](const aes::fs::call& c) {
                    if (watch.reached(c)) ::kill(::getpid(), SIGKILL);
                    return lacks(c);
                });
                run(encrypting, top, &watch);
            });
            one.reached = wait_for(child);
            one.sampling = *noted;
            expect_recoverable(top, encrypting, GetParam().claiming,
                               "killed before " + one.at.said());
        });
    ::munmap(shared, sizeof(scrub_sampling));
    EXPECT_GT(kills, 8 * static_cast<int>(mixed_tree(big_chunks).size()));
}

INSTANTIATE_TEST_SUITE_P(Crash, KillAtEachStep,
                         testing::Values(kill_case{true, false}, kill_case{false, false},
                                         kill_case{true, true}, kill_case{false, true}),
                         name_of);

// The kill lands at moments spread over a whole run, wherever the run then is: inside a write of
// the big file, between a scrub's create and delete, anywhere.
class KillAtAnyTime : public testing::TestWithParam<bool> {};

TEST_P(KillAtAnyTime, LosesNothing) {
    using clock = std::chrono::steady_clock;
    const bool encrypting = GetParam();
    temp_folder folder;
    const stdfs::path top = folder / "t";

    // The span to spread the kills over: the shortest of a few whole runs.
    clock::duration span = clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        plant(top, !encrypting);
        const auto started = clock::now();
        ASSERT_FALSE(wait_for(in_child([&] { run(encrypting, top); })));
        span = std::min(span, clock::now() - started);
    }

    constexpr int kills = 40;
    int killed = 0;
    for (int k = 0; k < kills; ++k) {
        plant(top, !encrypting);
        const pid_t child = in_child([&] { run(encrypting, top); });
        std::this_thread::sleep_for(span * (k + 0.5) / kills);
        ::kill(child, SIGKILL);
        if (wait_for(child))
            ++killed;
        else  // runs got faster (a busy machine calms down): aim earlier
            span = span * 4 / 5;
        expect_recoverable(
            top, encrypting, false,
            "killed after " + std::to_string(k) + "/" + std::to_string(kills) + " of a run");
        if (HasFailure()) return;
    }
    EXPECT_GT(killed, kills / 4) << "the kills should land before the runs end";
}

INSTANTIATE_TEST_SUITE_P(Crash, KillAtAnyTime, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Encrypting" : "Decrypting";
                         });

}  // namespace
