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

class PowerCut : public testing::TestWithParam<cut_case> {};

// The power goes before each operation of each file in turn (sweep_every_operation). A run the cut
// doesn't reach is cut when it ends: what it did not flush goes too.
TEST_P(PowerCut, BeforeAnyOperationLosesNothing) {
    const cut_case param = GetParam();
    const lacking_file_system lacks =
        param.claiming ? no_rename_flags_nor_links : lacking_file_system{};
    temp_folder folder(memory_backed_temp());
    const stdfs::path top = folder / "t";
    const int cuts =
        sweep_every_operation(static_cast<int>(mixed_tree(big_chunks).size()), [&](sweep_try& one) {
            plant(top, mixed_tree(big_chunks));
            if (!param.encrypting) aes::encode(top, password);
            power_cut_recorder recorder(top, folder / "stash");
            sweep_watch watch(one.at, one.sampling);
            bool cut = false;
            std::optional<aes::error> failure;
            {
                // From the cut on nothing reaches the disk: every operation fails, the engine's
                // clean-up included. (A test-only exception would be no better: clean-up that
                // must not throw, such as removing a temporary file, would end the process.)
                scoped_fault_hook hook([&](const aes::fs::call& c) {
                    if (cut || (cut = watch.reached(c))) return EIO;
                    recorder.record(c);
                    return lacks(c);
                });
                try {
                    (param.encrypting ? aes::encode : aes::decode)(top, password, &watch);
                } catch (const aes::error& e) {
                    failure = e;
                }
            }
            recorder.cut(param.unflushed);
            const std::string moment =
                cut ? "power cut before " + one.at.said() : "power cut after a whole run";
            if (!cut) {
                EXPECT_FALSE(failure) << moment << ": " << failure->what();
            }
            expect_only_whole_files(top, mixed_tree(big_chunks),
                                    {true, param.encrypting, param.claiming}, moment);
            expect_all_restored(top, mixed_tree(big_chunks), password, moment);
            one.reached = cut;
        });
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
