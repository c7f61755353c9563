#include "container.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "aes.h"
#include "temp_folder.h"
#include "tools.h"

namespace {

using namespace testing_support;
const stdfs::path vectors = VECTORS_DIR;

// outcomes.txt: "good/a.pk: accepted: <stored name>" or "bad/b.pk: refused: <reason>" for each
// vector, as make_vectors.py writes it.
std::map<std::string, std::string> expected_outcomes() {
    std::istringstream lines(read_file(vectors / "outcomes.txt"));
    std::map<std::string, std::string> expected;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a CRLF checkout
        if (line.empty() || line[0] == '#') continue;
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) throw std::runtime_error("outcomes.txt: " + line);
        expected[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return expected;
}

// A stored name as outcomes.txt shows it: printable ASCII as itself, other bytes as \xHH.
std::string shown(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

// What reading gives, worded as outcomes.txt words it; another kind of failure, or one naming
// another path than where, reads differently so that the comparison shows it.
std::string outcome_of_reading(const std::function<std::string()>& read, const stdfs::path& where) {
    try {
        return "accepted: " + shown(read());
    } catch (const aes::error& e) {
        if (e.kind() != aes::errc::not_a_container) return std::string("failed: ") + e.what();
        if (e.path() != where) return "refused naming " + e.path().string() + ": " + e.reason();
        return "refused: " + e.reason();
    }
}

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
TEST(Container, ReaderTakesFormsOtherWritersMayUse) {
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
}

// Every vector, those that fuzzing found included, is accepted with its stored name or refused
// for its own reason: a vector refused for another reason than the one it was made for fails.
TEST(Container, EveryVectorHasItsExpectedOutcome) {
    std::map<std::string, std::string> expected = expected_outcomes();
    for (const char* folder : {"good", "bad"}) {
        const std::string verdict = folder == std::string("good") ? "accepted: " : "refused: ";
        for (const auto& entry : stdfs::directory_iterator(vectors / folder)) {
            const std::string vector = std::string(folder) + "/" + entry.path().filename().string();
            const auto line = expected.find(vector);
            if (line == expected.end()) {
                ADD_FAILURE() << vector << " has no line in outcomes.txt (make_vectors.py)";
                continue;
            }
            EXPECT_EQ(line->second.substr(0, verdict.size()), verdict) << vector;

            // From memory, as the fuzzer reads, and from the file, as a run does.
            const std::string bytes = read_file(entry.path());
            const std::string from_memory = outcome_of_reading(
                [&] {
                    aes::container::memory_source source(bytes);
                    return aes::container::read_layout(source, entry.path()).stored_name;
                },
                entry.path());
            EXPECT_EQ(from_memory, line->second) << vector;
            const std::string from_file = outcome_of_reading(
                [&] { return aes::loadpk(entry.path()).encodefilename; }, entry.path());
            EXPECT_EQ(from_file, line->second) << vector;
            EXPECT_EQ(read_file(entry.path()), bytes) << vector;
            expected.erase(line);
        }
    }
    for (const auto& [vector, outcome] : expected)
        ADD_FAILURE() << "outcomes.txt names " << vector << " (" << outcome
                      << "), which is not there";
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
