#include <gtest/gtest.h>

#include "aes.h"
#include "temp_folder.h"

namespace {

using namespace testing_support;
const stdfs::path vectors = VECTORS_DIR;

TEST(Container, EmptySourceGivesTheWorkedExampleUnderAnyPassword) {
    const std::string expected(
        "\x80\x03\x7D\x71\x00\x28\x58\x0E\x00\x00\x00\x65\x6E\x63\x6F\x64"
        "\x65\x66\x69\x6C\x65\x6E\x61\x6D\x65\x71\x01\x58\x05\x00\x00\x00"
        "\x61\x2E\x74\x78\x74\x71\x02\x58\x0A\x00\x00\x00\x65\x6E\x63\x6F"
        "\x64\x65\x74\x65\x78\x74\x71\x03\x43\x00\x71\x04\x75\x2E",
        62);
    for (const char* password : {"a", "another password"}) {
        temp_folder folder;
        write_file(folder / "a.txt", "");
        aes::encode(folder / "a.txt", password);
        const auto names = names_in(folder.path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(is_container_name(*names.begin())) << *names.begin();
        EXPECT_EQ(read_file(folder / *names.begin()), expected);
    }
}

// Files our writer makes: reading one and writing its record again gives the same bytes.
TEST(Container, WriterReproducesTheVectors) {
    struct {
        const char* file;
        std::string name;
        std::size_t payload, total;
    } const cases[] = {
        {"a_txt_empty.pk", "a.txt", 0, 62},
        {"a_txt_16.pk", "a.txt", 16, 78},
        {"short_head_240.pk", "c.bin", 240, 57 + 5 + 240},
        {"b_256.pk", "b", 256, 317},
        {"cjk_doc.pk", "\xE6\x96\x87\xE6\xA1\xA3.doc", 32, 57 + 10 + 32},
    };
    temp_folder folder;
    for (const auto& c : cases) {
        const std::string bytes = read_file(vectors / "good" / c.file);
        EXPECT_EQ(bytes.size(), c.total) << c.file;
        const aes::encodelist record = aes::loadpk(vectors / "good" / c.file);
        EXPECT_EQ(record.encodefilename, c.name) << c.file;
        EXPECT_EQ(record.encodetext.size(), c.payload) << c.file;
        aes::savepk(folder.path(), c.file, record);
        EXPECT_EQ(read_file(folder / c.file), bytes) << c.file;
    }
    // The length fields count bytes: two CJK characters and ".doc" make ten.
    EXPECT_EQ(read_file(vectors / "good" / "cjk_doc.pk").substr(28, 4),
              std::string("\x0A\x00\x00\x00", 4));
    EXPECT_EQ(read_file(vectors / "good" / "b_256.pk").substr(52, 5),
              std::string("\x42\x00\x01\x00\x00", 5));
    EXPECT_EQ(read_file(vectors / "good" / "short_head_240.pk").substr(56, 2), "\x43\xF0");
}

// Forms other writers may use, which every reader must take.
TEST(Container, ReaderTakesEveryWellFormedFile) {
    struct {
        const char* file;
        std::string name;
        std::size_t payload;
    } const cases[] = {
        {"long_head_small_payload.pk", "d.txt", 16},
        {"bytes_after_end_mark.pk", "e.txt", 16},
        {"lone_surrogate_name.pk", "f\xED\xB0\x80.txt", 16},
    };
    for (const auto& c : cases) {
        const aes::encodelist record = aes::loadpk(vectors / "good" / c.file);
        EXPECT_EQ(record.encodefilename, c.name) << c.file;
        EXPECT_EQ(record.encodetext.size(), c.payload) << c.file;
    }
    // Every vector kept under good/, those that fuzzing found included.
    for (const auto& entry : stdfs::directory_iterator(vectors / "good"))
        EXPECT_NO_THROW(aes::loadpk(entry.path())) << entry.path().filename();
}

TEST(Container, ReaderRefusesEveryMalformedFile) {
    std::size_t seen = 0;
    for (const auto& entry : stdfs::directory_iterator(vectors / "bad")) {
        ++seen;
        const std::string before = read_file(entry.path());
        try {
            aes::loadpk(entry.path());
            ADD_FAILURE() << "accepted " << entry.path().filename();
        } catch (const aes::error& e) {
            EXPECT_EQ(e.kind(), aes::errc::not_a_container) << entry.path().filename();
            EXPECT_EQ(e.path(), entry.path());
        }
        EXPECT_EQ(read_file(entry.path()), before);
    }
    EXPECT_GT(seen, 0u) << "no malformed vectors found";
}

TEST(Container, NamesAreEightDistinctLettersAndPk) {
    std::set<std::string> drawn;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = aes::pkname();
        ASSERT_TRUE(is_container_name(name)) << name;
        drawn.insert(name);
    }
    EXPECT_GT(drawn.size(), 1990u);  // a fixed or barely random draw would collide
}

TEST(Container, SaveNeverReplacesAFile) {
    temp_folder folder;
    write_file(folder / "taken.pk", "mine");
    try {
        aes::savepk(folder.path(), "taken.pk", {"a.txt", std::string(16, 'x')});
        ADD_FAILURE() << "replaced an existing file";
    } catch (const aes::error& e) {
        EXPECT_EQ(e.kind(), aes::errc::name_clash);
    }
    EXPECT_EQ(read_file(folder / "taken.pk"), "mine");
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"taken.pk"});
}

}  // namespace
