// What counts as a container before a run: the survey, and the encryption that leaves
// containers out.
#include <gtest/gtest.h>

#include "aes.h"
#include "faults.h"
#include "temp_folder.h"

namespace {

using namespace testing_support;
const std::string password = "survey";

// A folder's decryption takes a file for a container by "pk" anywhere in its name, lower case.
TEST(ContainerName, PkAnywhereInTheName) {
    const std::pair<const char*, bool> cases[] = {{"abcdefgh.pk", true}, {"napkin.txt", true},
                                                  {"pk", true},          {"BOX.PK", false},
                                                  {"p.k", false},        {"notes.txt", false}};
    for (const auto& [name, taken] : cases) EXPECT_EQ(aes::is_container_name(name), taken) << name;
}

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

// A file of whole blocks whose first block holds neither text nor a binary head's zero bytes
// looks right under its password when its stored name's extension tells a format and the block
// starts with that format's signature; the same bytes under another name, or any of them under
// a wrong password, look wrong.
TEST(WrongPasswordRule, AFormatsSignatureLooksRightWhereTheNameTellsTheFormat) {
    using namespace std::string_literals;
    struct case_ {
        std::string name;
        std::string head;
    };
    const std::vector<case_> cases{
        {"photo.jpg", "\xFF\xD8\xFF\xE0"s},
        {"PHOTO.JPEG", "\xFF\xD8\xFF\xE1"s},
        {"image.png", "\x89PNG\r\n\x1A\n"s},
        {"anim.gif", "GIF89a"s},
        {"paper.pdf", "%PDF-1.7"s},
        {"archive.zip", "PK\x03\x04"s},
        {"report.docx", "PK\x03\x04"s},
        {"wechat.apk", "PK\x03\x04"s},
        {"clip.mp4",
         "\x00\x00\x01\x1C"
         "ftypisom"s},
        {"clip.mov",
         "\x00\x00\x01\x1C"
         "moov"s},
        {"voice.m4a",
         "\x00\x00\x01\x1C"
         "ftypM4A "s},
        {"song.mp3", "ID3\x04"s},
        {"untagged.mp3", "\xFF\xFB\x90\x64"s},
        {"still.webp", "RIFF\x10\x20\x30\x40WEBPVP8 "s},
        {"backup.7z", "7z\xBC\xAF\x27\x1C"s},
        {"old.rar", "Rar!\x1A\x07\x01"s},
        {"logs.tar.gz", "\x1F\x8B\x08"s},
    };
    // Bytes that are no UTF-8 and hold no zero: the first block is neither text nor a binary
    // head by the other parts of the rule.
    const auto block_of = [](const std::string& head) {
        std::string block = head;
        for (char filler = '\x90'; block.size() < 16; ++filler) block += filler;
        return block;
    };
    temp_folder folder;
    std::map<std::string, std::string> stored_as;  // control names -> the case's name
    for (std::size_t k = 0; k < cases.size(); ++k) {
        // Whole blocks, the last not ending in a space.
        const std::string contents =
            block_of(cases[k].head) + pattern_bytes(4096 - 32, 7) + std::string(16, '\x99');
        write_file(folder / cases[k].name, contents);
        const std::string control = "control " + std::to_string(k) + ".bin";
        write_file(folder / control, contents);
        stored_as[control] = cases[k].name;
    }
    aes::encode(folder.path(), password);

    for (const std::string& key : {password, std::string("wrong")}) {
        const aes::survey surveyed = aes::survey_of(folder.path(), key);
        ASSERT_EQ(surveyed.containers.size(), 2 * cases.size());
        for (const auto& box : surveyed.containers) {
            const bool control = stored_as.count(box.stored_name) != 0;
            SCOPED_TRACE((control ? "control for " + stored_as[box.stored_name] : box.stored_name) +
                         " under " + key);
            EXPECT_EQ(box.looks_right, key == password && !control);
        }
    }
}

}  // namespace
