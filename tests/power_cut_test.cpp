// A power cut before any file operation of a run loses nothing: once the disk holds only what was
// flushed (power_cut.h), every file is still there, or lies in a complete container that restores
// it, or has been restored. This is what shows each flush of the engine is needed.
#include "power_cut.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "aes.h"
#include "faults.h"
#include "recoverable.h"
#include "temp_folder.h"

namespace {

using namespace testing_support;
using deletions = power_cut_recorder::unflushed_deletions;
const std::string password = "power";

constexpr int big_chunks = 2;  // a cut may fall between the big file's two chunks

struct cut_case {
    bool encrypting;
    deletions unflushed;
    bool claiming = false;  // on a file system without rename flags or hard links
};

std::string name_of(const cut_case& c) {
    return std::string(c.encrypting ? "Encrypting" : "Decrypting") +
           (c.unflushed == deletions::undone ? "UnflushedDeletionsUndone"
                                             : "UnflushedDeletionsOnDisk") +
           (c.claiming ? "ByClaimingNames" : "");
}

void PrintTo(const cut_case& c, std::ostream* out) { *out << name_of(c); }

// Where the power goes: before the op-th operation of the file-th file the run hands out
// (file -1: while the folders are listed, before the first file), counted per file since a
// source's deletion and scrub run on the engine's worker thread beside the next files' writing.
struct cut_point : aes::observer {
    cut_point(int file, int op) : file(file), op(op) {}
    const int file;
    const int op;
    operations_per_file counter;
    bool cut = false;
    scrub_sampling sampling;

    void file_started(const stdfs::path& file) override { counter.started(file); }
    // Whether the power goes before c; from the hook, one call at a time.
    bool now(const aes::fs::call& c) {
        bool here = false;
        for (const auto& [at_file, at_op] : counter.count(c)) {
            if (at_file != file) continue;
            sampling.note(c, at_op);
            here = here || at_op == op;
        }
        return here;
    }
};

class PowerCut : public testing::TestWithParam<cut_case> {};

// Every operation of each file is cut before, up to and including the scrub's first cycles;
// its hundreds of identical cycles are sampled. A run the cut doesn't reach is cut when it ends:
// what it did not flush goes too.
TEST_P(PowerCut, BeforeAnyOperationLosesNothing) {
    const cut_case param = GetParam();
    const lacking_file_system lacks =
        param.claiming ? no_rename_flags_nor_links : lacking_file_system{};
    temp_folder folder(memory_backed_temp());
    const stdfs::path top = folder / "t";
    int cuts = 0;
    for (int file = -1; file < static_cast<int>(mixed_tree(big_chunks).size()); ++file) {
        for (int op = 0;;) {
            plant(top, mixed_tree(big_chunks));
            if (!param.encrypting) aes::encode(top, password);
            power_cut_recorder recorder(top, folder / "stash");
            cut_point at(file, op);
            std::optional<aes::error> failure;
            {
                // From the cut on nothing reaches the disk: every operation fails, the engine's
                // clean-up included. (A test-only exception would be no better: clean-up that
                // must not throw, such as removing a temporary file, would end the process.)
                scoped_fault_hook hook([&](const aes::fs::call& c) {
                    if (at.cut || (at.cut = at.now(c))) return EIO;
                    recorder.record(c);
                    return lacks(c);
                });
                try {
                    (param.encrypting ? aes::encode : aes::decode)(top, password, &at);
                } catch (const aes::error& e) {
                    failure = e;
                }
            }
            recorder.cut(param.unflushed);
            const std::string moment = at.cut ? "power cut before operation " + std::to_string(op) +
                                                    " of file " + std::to_string(file)
                                              : "power cut after a whole run";
            if (!at.cut) {
                EXPECT_FALSE(failure) << moment << ": " << failure->what();
            }
            expect_only_whole_files(top, mixed_tree(big_chunks),
                                    {true, param.encrypting, param.claiming}, moment);
            expect_all_restored(top, mixed_tree(big_chunks), password, moment);
            if (HasFailure()) return;
            if (!at.cut) break;  // past this file's last operation
            ++cuts;
            op = at.sampling.next_after(op);
        }
    }
    EXPECT_GT(cuts, 15 * static_cast<int>(mixed_tree(big_chunks).size()));
}

INSTANTIATE_TEST_SUITE_P(
    NoLoss, PowerCut,
    testing::Values(cut_case{true, deletions::undone}, cut_case{true, deletions::on_disk},
                    cut_case{false, deletions::undone}, cut_case{false, deletions::on_disk},
                    cut_case{true, deletions::undone, true},
                    cut_case{false, deletions::undone, true}),
    [](const testing::TestParamInfo<cut_case>& info) { return name_of(info.param); });

}  // namespace
