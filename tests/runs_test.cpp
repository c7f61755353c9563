// encode and decode over single files and folder trees.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <vector>

#include "aes.h"
#include "faults.h"
#include "temp_folder.h"
#include "tools.h"

namespace {

using namespace testing_support;
const std::string password = "correct horse";

// The name of the one container a folder should hold. The checks are EXPECT, since a fatal ASSERT
// can't be used in a function that returns a value, so after a failure the test goes on: an empty
// folder gives an empty string, and several names give the first in sorted order. Subfolders count
// as names too, which makes this fit for flat folders.
std::string only_container_in(const stdfs::path& folder) {
    const auto names = names_in(folder);
    EXPECT_EQ(names.size(), 1u);
    if (names.empty()) return {};
    EXPECT_TRUE(is_container_name(*names.begin())) << *names.begin();
    return *names.begin();
}

// Records which files a run handed out, in order.
struct recorder : aes::observer {
    std::vector<std::string> started;
    // Set before the run starts, since file_started turns the paths it is handed into names
    // relative to this folder.
    stdfs::path base;
    void file_started(const stdfs::path& file) override {
        // The generic form has forward slashes on Windows too, so tests can compare with names
        // such as "sub/same.txt".
        started.push_back(stdfs::relative(file, base).generic_string());
    }
};

TEST(RoundTrip, RestoresContentsFollowedByThePaddingSpaces) {
    // Contents grow to the next multiple of 16: 5 bytes come back as 16, while 0, 16 and 32 are
    // multiples already and gain no further block. The last case runs past three of the engine's 1
    // MiB chunks and ends five bytes into a fourth, so padding is also tried after whole chunks.
    struct {
        std::size_t size;
        std::size_t restored;
    } const cases[] = {{0, 0}, {5, 16}, {16, 16}, {32, 32}, {(3 << 20) + 5, (3 << 20) + 16}};
    for (const auto& c : cases) {
        // A new folder for each size, because only_container_in expects a single name.
        temp_folder folder;
        const std::string contents = pattern_bytes(c.size, static_cast<unsigned>(c.size));
        write_file(folder / "a.txt", contents);

        aes::encode(folder / "a.txt", password);
        const std::string box = only_container_in(folder.path());
        // The size follows from the padded length, not the original one; the 5 is the length of
        // the stored name a.txt. For 5 bytes that makes 57 + 5 + 16 = 78. A payload above 255
        // bytes costs three more: the last case gives 57 + 5 + 3145744 + 3 = 3145809.
        EXPECT_EQ(stdfs::file_size(folder / box), 57 + 5 + c.restored + (c.restored > 255 ? 3 : 0));

        aes::decode(folder / box, password);
        // Comparing the whole set of names also shows that the container is gone.
        EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"a.txt"});
        EXPECT_EQ(read_file(folder / "a.txt"), contents + std::string(c.restored - c.size, ' '))
            << c.size;
    }
}

// The 100 bytes are padded to 112 by the first encryption, and decryption gives back 112 bytes.
// That is a multiple of 16, so the second encryption adds no padding and has the same blocks to
// work on. The test also relies on the payload depending on nothing but contents and password: a
// random value mixed into it would break the comparison.
TEST(RoundTrip, ReencryptingDecryptedBytesGivesTheSamePayload) {
    temp_folder folder;
    write_file(folder / "a.txt", pattern_bytes(100));
    aes::encode(folder / "a.txt", password);
    const std::string box = only_container_in(folder.path());
    const std::string payload = aes::loadpk(folder / box).encodetext;
    // Even under a wrong password: nothing tells it apart, and the bytes map back exactly.
    aes::decode(folder / box, "wrong");
    aes::encode(folder / "a.txt", "wrong");
    EXPECT_EQ(aes::loadpk(folder / only_container_in(folder.path())).encodetext, payload);
}

// An empty file under a drawn container name is the claim of a placement cut short: encryption
// leaves it, named alone or met in a folder, with containers left out or not, and decryption
// takes it away, so no round trip ends with an empty drawn name. An empty name of any other
// shape is the user's file and makes its round trip.
TEST(RoundTrip, AnEmptyClaimIsLeftByEncryptionAndGoesWithDecryption) {
    using encoder = void (*)(const stdfs::path&, std::string_view, aes::observer*);
    // Both functions go through one pointer type. Calls through a pointer know no default
    // arguments, which is why the observer is passed as nullptr below.
    for (const encoder encode : {encoder{aes::encode}, encoder{aes::encode_skipping_containers}}) {
        SCOPED_TRACE(encode == aes::encode ? "encode" : "skipping containers");
        temp_folder folder;
        const stdfs::path t = folder / "t";
        write_file(t / "a.txt", "abc");
        // Eight letters before ".pk" make the shape of a drawn name; the next file has seven, so
        // it counts as a user's file although it is just as empty.
        write_file(t / "abcdefgh.pk", "");
        write_file(t / "abcdefg.pk", "");
        const auto planted = tree_of(t);
        // Naming the claim itself is no error: the call returns normally and the tree stays as
        // planted.
        encode(t / "abcdefgh.pk", password, nullptr);
        EXPECT_EQ(tree_of(t), planted);
        encode(t, password, nullptr);
        EXPECT_EQ(read_file(t / "abcdefgh.pk"), "");
        // Encrypted, so its own name is gone. This holds for the variant that skips containers
        // too: a name with "pk" in it is not enough to be skipped.
        EXPECT_FALSE(stdfs::exists(t / "abcdefg.pk"));
        aes::decode(t, password);
        // The claim is missing from the expected tree because decryption removed it. The
        // seven-letter file comes back empty, as zero bytes need no padding.
        EXPECT_EQ(tree_of(t), (std::map<std::string, std::string>{{"a.txt", padded("abc")},
                                                                  {"abcdefg.pk", ""}}));
    }
}

TEST(FileMode, PathWithoutFolderUsesTheWorkingDirectory) {
    temp_folder folder;
    write_file(folder / "plain.txt", "hello");
    {
        // The block ends the stay in this folder before the result is read and before temp_folder
        // is destroyed; Windows refuses to delete a folder that is a process's working directory.
        const scoped_working_directory inside(folder.path());
        aes::encode("plain.txt", password);
        // The container's name is bare as well, so decryption is tried without a folder in its
        // path too.
        aes::decode(only_container_in(folder.path()), password);
    }
    EXPECT_EQ(read_file(folder / "plain.txt"), "hello" + std::string(11, ' '));
}

// A file named on its own is judged by its contents: "renamed" holds no "pk", yet it is restored.
// In a folder run such a name is passed by, see OnlyNamesHoldingLowercasePkAreTakenForContainers.
TEST(FileMode, AContainerUnderAnyNameRestoresUnderItsStoredName) {
    temp_folder folder;
    write_file(folder / "a.txt", "abc");
    aes::encode(folder / "a.txt", password);
    stdfs::rename(folder / only_container_in(folder.path()), folder / "renamed");
    aes::decode(folder / "renamed", password);
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"a.txt"});
}

// The container stores a name without a folder; the place to restore to is taken from where the
// container lies now.
TEST(FileMode, AContainerMovedElsewhereRestoresWhereItLies) {
    temp_folder folder;
    write_file(folder / "from" / "a.txt", "abc");
    stdfs::create_directory(folder / "to");
    aes::encode(folder / "from" / "a.txt", password);
    const std::string box = only_container_in(folder / "from");
    stdfs::rename(folder / "from" / box, folder / "to" / box);
    aes::decode(folder / "to" / box, password);
    EXPECT_EQ(names_in(folder / "to"), std::set<std::string>{"a.txt"});
    EXPECT_TRUE(names_in(folder / "from").empty());
}

TEST(FileMode, FailuresBeforeAnythingIsTouched) {
    temp_folder folder;
    write_file(folder / "a.txt", "abc");
    write_file(folder / "not-a-container", "just text");
    const auto before = tree_of(folder.path());
    // The order of the checks matters in one case: a.txt is no container, yet decrypting it with
    // an empty password must report the password, so that is looked at before the file's contents.
    struct {
        const char* what;
        std::function<void()> run;
        aes::errc expected;
    } const cases[] = {
        {"empty password", [&] { aes::encode(folder / "a.txt", ""); }, aes::errc::password_refused},
        {"33-byte password", [&] { aes::encode(folder / "a.txt", std::string(33, 'x')); },
         aes::errc::password_refused},
        {"nothing there", [&] { aes::encode(folder / "missing", password); },
         aes::errc::nothing_at_path},
        {"empty path", [&] { aes::encode("", password); }, aes::errc::nothing_at_path},
        {"decode, empty password", [&] { aes::decode(folder / "a.txt", ""); },
         aes::errc::password_refused},
        {"decode, nothing there", [&] { aes::decode(folder / "missing", password); },
         aes::errc::nothing_at_path},
        {"decode, not a container", [&] { aes::decode(folder / "not-a-container", password); },
         aes::errc::not_a_container},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(c.run), c.expected) << c.what;
        // Compared after every case rather than once at the end, so that a case which changed a
        // name or a byte is the one reported.
        EXPECT_EQ(tree_of(folder.path()), before) << c.what;
    }
}

TEST(FolderMode, WalksBottomUpAndRoundTripsATree) {
    temp_folder folder;
    const stdfs::path top = folder / "top";
    write_file(top / "root.txt", "r");
    write_file(top / "sub" / "same.txt", "one");
    write_file(top / "sub" / "deeper" / "same.txt", "two");
    write_file(top / "other" / "same.txt", "three");
    stdfs::create_directories(top / "empty");

    recorder seen;
    seen.base = top;
    aes::encode(top, password, &seen);

    // Each folder's subfolders come whole before its own files; the starting folder comes last.
    auto at = [&](const std::string& file) {
        // A file that was not handed out gets the list's length as its position, which could
        // satisfy a "less than" check. The count is therefore asserted before positions are
        // compared.
        return std::find(seen.started.begin(), seen.started.end(), file) - seen.started.begin();
    };
    ASSERT_EQ(seen.started.size(), 4u);
    // Nothing is said about the order of "sub" and "other": they are siblings, and a folder's
    // listing has no set order.
    EXPECT_LT(at("sub/deeper/same.txt"), at("sub/same.txt"));
    EXPECT_EQ(at("root.txt"), 3);

    for (const char* sub : {"", "sub", "sub/deeper", "other"}) {
        const auto names = names_in(top / sub);
        // Counted instead of using only_container_in, since some of these folders hold subfolders
        // beside their container.
        EXPECT_EQ(std::count_if(names.begin(), names.end(), is_container_name), 1) << sub;
    }
    EXPECT_TRUE(stdfs::is_empty(top / "empty"));

    aes::decode(top, password);
    EXPECT_EQ(tree_of(top), (std::map<std::string, std::string>{
                                {"root.txt", "r" + std::string(15, ' ')},
                                {"sub/same.txt", "one" + std::string(13, ' ')},
                                {"sub/deeper/same.txt", "two" + std::string(13, ' ')},
                                {"other/same.txt", "three" + std::string(11, ' ')},
                            }));
    // Checked apart from the tree comparison, whose map lists files and would not show a lost
    // empty folder.
    EXPECT_TRUE(stdfs::is_empty(top / "empty"));
}

// A folder without files is not an error: both runs must return normally, unlike a path with
// nothing at it.
TEST(FolderMode, EmptyFoldersAndTreesOfFoldersChangeNothing) {
    temp_folder folder;
    stdfs::create_directories(folder / "a" / "b");
    aes::encode(folder.path(), password);
    aes::decode(folder.path(), password);
    EXPECT_TRUE(stdfs::is_empty(folder / "a" / "b"));
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"a"});
}

TEST(FolderMode, ATreeEncryptedTwiceNeedsTwoDecryptions) {
    temp_folder folder;
    write_file(folder / "t" / "a.txt", "abc");
    write_file(folder / "t" / "s" / "b.txt", "def");
    const auto original = tree_of(folder / "t");
    aes::encode(folder / "t", password);
    // Read between the two encryptions, because the second one wraps this container in another and
    // stores its name. The wrapped container has 57 + 5 + 16 = 78 bytes, so the first decryption
    // restores it with two padding spaces, 80 bytes in all. The second decryption therefore also
    // shows that a container is still read with such spaces after its end.
    const std::string inner = only_container_in(folder / "t" / "s");
    aes::encode(folder / "t", password);

    aes::decode(folder / "t", password);
    EXPECT_EQ(names_in(folder / "t" / "s"), std::set<std::string>{inner});
    aes::decode(folder / "t", password);
    EXPECT_EQ(tree_of(folder / "t"),
              (std::map<std::string, std::string>{{"a.txt", "abc" + std::string(13, ' ')},
                                                  {"s/b.txt", "def" + std::string(13, ' ')}}));
}

TEST(FolderMode, OnlyNamesHoldingLowercasePkAreTakenForContainers) {
    temp_folder folder;
    const stdfs::path t = folder / "t";
    write_file(t / "keep.txt", "abc");
    write_file(t / "other.txt", "xyz");
    aes::encode(t / "keep.txt", password);
    aes::encode(t / "other.txt", password);
    // Taken once, before the renames: the first and last of the two names are then sure to be
    // different containers.
    const auto names = names_in(t);
    stdfs::rename(t / *names.begin(), t / "nolonger");
    // The whole name in capitals: the eight random letters may hold "pk" themselves.
    std::string upper = *names.rbegin();
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Through another name: Wine keeps a name whose case alone changes.
    stdfs::rename(t / *names.rbegin(), t / "renaming");
    stdfs::rename(t / "renaming", t / upper);
    write_file(t / "notes.txt", "untouched");

    aes::decode(t, password);
    // Had either container been taken for one, keep.txt or other.txt would stand here in its
    // place.
    EXPECT_EQ(names_in(t), (std::set<std::string>{"nolonger", upper, "notes.txt"}));
}

// A file whose name passes the container test but that the run can't restore is passed over
// untouched, told with its reason, and the folder's real containers are restored all the same;
// named on its own, it still ends the run. The survey tells the same.
TEST(FolderMode, FilesTakenForContainersByNameAloneArePassedOver) {
    using why = aes::passed_over::why;
    // One kind of odd file: how to make it, the reason a folder run and the survey give for
    // passing it over, and the error it causes when named alone.
    struct case_ {
        std::string name;
        std::function<void(const stdfs::path& file)> make;
        why reason;
        aes::errc named_alone;  // how decrypting it alone ends
    };
    // Gives back a function that writes a well-formed container under the file's own name, with a
    // stored name and payload of the test's choice. It captures by copy, because it is called long
    // after the two parameters are gone.
    const auto container_of = [](const std::string& stored, const std::string& payload) {
        return [=](const stdfs::path& file) {
            aes::savepk(file.parent_path(), file.filename().string(), {stored, payload});
        };
    };
    // Each name holds "pk", so the name test lets it through and the refusal has to come later:
    // from the contents, from opening the file, or from the stored name. "../x" would lead out of
    // the folder, and 256 characters are one more than common file systems allow in a name.
    const std::vector<case_> cases{
        {"upkeep.txt", [](const auto& f) { write_file(f, "plain text"); }, why::not_a_container,
         aes::errc::not_a_container},
        {"napkin design.docx",
         [](const auto& f) { write_file(f, std::string("PK\x03\x04", 4) + pattern_bytes(300)); },
         why::not_a_container, aes::errc::not_a_container},
        {"cut.pk",
         [&](const auto& f) {
             container_of("cut.txt", std::string(32, 'z'))(f);
             // The file begins as a true container and falls short at its end.
             stdfs::resize_file(f, stdfs::file_size(f) - 5);
         },
         why::not_a_container, aes::errc::not_a_container},
        {"locked.pk", container_of("locked.txt", std::string(16, 'z')), why::unreadable_container,
         aes::errc::no_access},
        {"evil.pk", container_of("../x", std::string(16, 'z')), why::refused_stored_name,
         aes::errc::unsafe_stored_name},
        {"long.pk", container_of(std::string(256, 'n'), std::string(16, 'z')),
         why::refused_stored_name, aes::errc::name_too_long},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder folder;
        const stdfs::path t = folder / "t", odd = t / c.name;
        write_file(t / "sub" / "a.txt", "abc");
        write_file(t / "b.txt", "def");
        aes::encode(t, password);
        // Made after the encryption, which would otherwise have put this file into a container
        // like the others.
        c.make(odd);
        const std::string as_made = read_file(odd);
        // The running user may be root, whom permissions don't stop: the refusal is injected.
        scoped_fault_hook locked([&](const aes::fs::call& call) {
            return c.reason == why::unreadable_container && call.what == aes::operation::open &&
                           call.target == odd
                       ? access_denied
                       : 0;
        });

        const aes::survey surveyed = aes::survey_of(t);
        EXPECT_EQ(surveyed.containers.size(), 2u);
        // Fatal, since the next lines read the first element.
        ASSERT_EQ(surveyed.passed.size(), 1u);
        EXPECT_EQ(surveyed.passed[0].entry, odd);
        EXPECT_EQ(surveyed.passed[0].reason, c.reason);

        EXPECT_EQ(failure_of([&] { aes::decode(odd, password); }), c.named_alone);
        passed_over_log log;
        aes::decode(t, password, &log);
        EXPECT_EQ(read_file(t / "sub" / "a.txt"), padded("abc"));
        EXPECT_EQ(read_file(t / "b.txt"), padded("def"));
        // The two real containers are gone, the odd file has stayed, and nothing else has appeared
        // beside them.
        EXPECT_EQ(names_in(t), (std::set<std::string>{"b.txt", c.name, "sub"}));
        EXPECT_EQ(read_file(odd), as_made);
        ASSERT_EQ(log.passed.size(), 1u);
        EXPECT_EQ(log.passed[0].entry, odd);
        EXPECT_EQ(log.passed[0].reason, c.reason);
        EXPECT_FALSE(log.passed[0].detail.empty()) << "the reason in words";
    }
}

// Containers go only after their folder is flushed, several at a time; a failure between two
// flushes still leaves every file before it restored without its container.
TEST(FolderMode, AFailureLeavesEarlierFilesRestoredAndLaterOnesEncrypted) {
    temp_folder folder;
    const stdfs::path t = folder / "t";
    // Opens are counted from 0, so numbers 0 to 39 succeed and number 40 fails. That leaves 40
    // files restored and 70 - 40 = 30 still in containers, which takes decryption to open one file
    // per container.
    constexpr int files = 70, failing = 40;  // past the first flush of the folder
    for (int i = 0; i < files; ++i) write_file(t / ("f" + std::to_string(i)), "x");
    aes::encode(t, password);
    int opens = 0;
    {
        scoped_fault_hook fail([&](const aes::fs::call& c) {
            // The counter moves on opens alone, because && skips the right side for other
            // operations. An I/O failure here ends the run, whereas an access refusal on opening a
            // container is passed over, as the "locked.pk" case shows.
            return c.what == aes::operation::open && opens++ == failing ? io_failure : 0;
        });
        EXPECT_EQ(failure_of([&] { aes::decode(t, password); }), aes::errc::io_error);
    }
    const auto names = names_in(t);
    // A container whose file was restored since the last flush must still be deleted when the run
    // fails; left behind, it would make the count exceed 70.
    EXPECT_EQ(names.size(), std::size_t{files});  // each file once: restored or in its container
    EXPECT_EQ(std::count_if(names.begin(), names.end(), is_container_name), files - failing);
}

#ifndef _WIN32  // MinGW's std::filesystem makes no links; windows_test.cpp has Windows's
// What goes into the container is the target's contents, and what is deleted is the link. The
// target stays as it was, and decryption makes an ordinary file where the link had been.
TEST(FolderMode, LinksToFilesAreEncryptedAndLinksToFoldersNotEntered) {
    temp_folder folder;
    write_file(folder / "outside" / "target.txt", "target");
    write_file(folder / "outside" / "deep.txt", "deep");
    write_file(folder / "t" / "own.txt", "own");
    stdfs::create_symlink(folder / "outside" / "target.txt", folder / "t" / "link.txt");
    stdfs::create_directory_symlink(folder / "outside", folder / "t" / "dirlink");

    aes::encode(folder / "t", password);
    // The folder behind dirlink keeps its plain names, so the run did not walk through the link.
    EXPECT_EQ(names_in(folder / "outside"), (std::set<std::string>{"deep.txt", "target.txt"}));
    EXPECT_EQ(read_file(folder / "outside" / "target.txt"), "target");
    aes::decode(folder / "t", password);
    EXPECT_EQ(read_file(folder / "t" / "link.txt"), "target" + std::string(10, ' '));
    EXPECT_FALSE(stdfs::is_symlink(folder / "t" / "link.txt"));
    EXPECT_TRUE(stdfs::is_symlink(folder / "t" / "dirlink"));
}
#endif

#ifndef _WIN32
// A link is checked when its turn comes: one into the tree whose target was encrypted first (the
// deeper folders go first), one to nothing, and ones to what is not a file are passed over and
// stay; after decryption the link into the tree works again.
TEST(FolderMode, LinksThatLeadNowhereArePassedOverAndStay) {
    temp_folder folder;
    const stdfs::path t = folder / "t";
    write_file(t / "sub" / "data.txt", "d");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // Relative targets are resolved from the link's own folder, t. "self" is a loop that can't be
    // resolved, and the pipe has no writer: opening it for reading would block the test, so its
    // kind must be found out without that.
    const struct {
        const char* name;
        stdfs::path target;
    } links[] = {
        {"latest", "sub/data.txt"}, {"gone", "nothing-here"}, {"null", "/dev/null"},
        {"pipe", folder / "fifo"},  {"self", "self"},
    };
    for (const auto& link : links) stdfs::create_symlink(link.target, t / link.name);

    passed_over_log log;
    aes::encode(t, password, &log);
    std::set<std::string> passed;
    for (const aes::passed_over& entry : log.passed) {
        EXPECT_EQ(entry.reason, aes::passed_over::why::link_leads_nowhere) << entry.entry;
        passed.insert(entry.entry.filename().string());
    }
    EXPECT_EQ(passed, (std::set<std::string>{"latest", "gone", "null", "pipe", "self"}));
    for (const auto& link : links) {
        EXPECT_TRUE(stdfs::is_symlink(t / link.name)) << link.name;
        EXPECT_EQ(stdfs::read_symlink(t / link.name), link.target) << link.name;
    }
    aes::decode(t, password);
    // Reading through the link works because sub/data.txt is back under its old name; the link
    // itself was not rewritten.
    EXPECT_EQ(read_file(t / "latest"), padded("d"));
}
#endif

TEST(FolderMode, AFolderThatCannotBeListedIsPassedOver) {
    temp_folder folder;
    write_file(folder / "t" / "a.txt", "abc");
    write_file(folder / "t" / "locked" / "b.txt", "def");
    {
        // The refusal is limited to listing this one folder. The run still returns normally, and
        // the hook is gone before the checks below list the folder themselves.
        scoped_fault_hook locked([&](const aes::fs::call& c) {
            const stdfs::path& p = c.target;
            return c.what == aes::operation::list_folder && p == folder / "t" / "locked"
                       ? access_denied
                       : 0;
        });
        aes::encode(folder / "t", password);
    }
    EXPECT_EQ(names_in(folder / "t" / "locked"), std::set<std::string>{"b.txt"});
    EXPECT_EQ(names_in(folder / "t").count("a.txt"), 0u);
}

// A stop finishes the files started, whose deletions may still be running beside the next
// file, and leaves the rest as it was.
TEST(Observer, StoppingLeavesTheRestAsItWas) {
    temp_folder folder;
    for (const char* name : {"a", "b", "c"}) write_file(folder / "t" / name, name);
    struct stop_after_one : aes::observer {
        int started = 0, finished = 0;
        void file_started(const stdfs::path&) override { ++started; }
        void file_finished(const stdfs::path&) override { ++finished; }
        // True from the moment the first file starts, and it stays true because no second file is
        // started. The stop is thus asked for while a file is in work, and that file must still be
        // finished.
        bool stop_requested() override { return started == 1; }
    } watch;
    // A stop is reported as an error of its own, so a caller can tell it from a run that went
    // through.
    EXPECT_EQ(failure_of([&] { aes::encode(folder / "t", password, &watch); }),
              aes::errc::cancelled);
    EXPECT_EQ(watch.finished, 1);
    const auto names = names_in(folder / "t");
    // One container and two untouched files. A fourth name would mean that the first file's source
    // had not been deleted by the time encode ended.
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), is_container_name), 1);
}

}  // namespace
