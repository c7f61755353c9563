// What counts as a container before a run: the survey, and the encryption that leaves
// containers out.
#include <gtest/gtest.h>

#include "aes.h"
#include "faults.h"
#include "temp_folder.h"

namespace {

using namespace testing_support;
const std::string password = "survey";

// An encryption stopped part-way, then finished: the files encrypted once, and files named like
// containers that are none taken as any other.
TEST(SkippingContainers, FinishesAnInterruptedEncryptionWithOneLayer) {
    temp_folder folder;
    const stdfs::path t = folder / "t";
    const std::map<std::string, std::string> plain{
        {"a.txt", "first"},
        {"b.txt", "second"},
        {"sub/c.bin", pattern_bytes(5000)},
        {"upkeep.txt", "not a container"},  // named like one
        {"sub/d.txt", "fourth"},
    };
    for (const auto& [name, contents] : plain) write_file(t / name, contents);
    aes::encode(t / "a.txt", password);
    aes::encode(t / "sub" / "c.bin", password);
    const aes::survey before = aes::survey_of(t);
    ASSERT_EQ(before.containers.size(), 2u);
    std::map<stdfs::path, std::string> containers;
    for (const auto& box : before.containers) containers[box.file] = read_file(box.file);

    aes::encode_skipping_containers(t, password);
    EXPECT_EQ(aes::survey_of(t).containers.size(), plain.size());
    for (const auto& [file, contents] : containers)
        EXPECT_EQ(read_file(file), contents) << "left as it was: " << file;

    aes::decode(t, password);
    std::map<std::string, std::string> restored;
    for (const auto& [name, contents] : plain) restored[name] = padded(contents);
    EXPECT_EQ(tree_of(t), restored) << "one decryption takes the one layer off";
}

TEST(SkippingContainers, AContainerNamedAloneIsLeftAsItIsUnderAnyName) {
    temp_folder folder;
    write_file(folder / "a.txt", "abc");
    aes::encode(folder / "a.txt", password);
    const std::string box = *names_in(folder.path()).begin();
    stdfs::rename(folder / box, folder / "renamed");
    const auto before = tree_of(folder.path());
    aes::encode_skipping_containers(folder / "renamed", password);
    EXPECT_EQ(tree_of(folder.path()), before);
    // Without leaving it out, it is encrypted once more.
    aes::encode(folder / "renamed", password);
    EXPECT_EQ(names_in(folder.path()).count("renamed"), 0u);
}

}  // namespace
