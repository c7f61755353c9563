// What the faces say and decide: the choices every window makes alike, and the texts whose
// shape matters (counts, the passed-over report, a failure's parts).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <utility>

#include "decisions.h"
#include "tally.h"
#include "temp_folder.h"
#include "texts.h"
#include "tools.h"

namespace {

using testing_support::temp_folder;
using words::run_kind;

struct reading_case {
    const char* typed;
    const char* meant;  // the reading that exists
};

// Whether a path exists is answered by a set in memory, so these paths need not be on the disk. A
// row passes when one reading of the typed text (blanks trimmed, quotes taken off, a file URL
// decoded, ~ replaced by the home) is found in that set.
TEST(ForgivingPath, FindsTheReadingThatExists) {
    const std::string home = "/home/李雷";
    const reading_case cases[] = {
        {"/data/日记.txt", "/data/日记.txt"},
        {"  /data/日记.txt\t", "/data/日记.txt"},
        {"\u3000/data/日记.txt\u3000", "/data/日记.txt"},
        {"\"/data/my file.txt\"", "/data/my file.txt"},
        {" '/data/my file.txt' ", "/data/my file.txt"},
        {"\u201C/data/日记.txt\u201D", "/data/日记.txt"},
        {"file:///data/my%20file.txt", "/data/my file.txt"},
        {"file://localhost/data/%E6%97%A5%E8%AE%B0.txt", "/data/日记.txt"},
        {"FILE:///data/日记.txt", "/data/日记.txt"},
        {"~/文档/a.txt", "/home/李雷/文档/a.txt"},
        {" \"~/文档/a.txt\" ", "/home/李雷/文档/a.txt"},
        {"~", "/home/李雷"},
    };
    // Apart from the first row, no typed text is in the set as it stands, so taking the text
    // literally cannot satisfy those rows.
    const std::set<std::string> existing = {"/data/日记.txt", "/data/my file.txt",
                                            "/home/李雷/文档/a.txt", "/home/李雷"};
    for (const reading_case& c : cases)
        EXPECT_EQ(words::forgiving_path(c.typed, home,
                                        [&](const std::string& p) { return existing.count(p); }),
                  c.meant)
            << c.typed;
}

// Covers the order in which readings are tried, what comes back when none exists, and which forms
// get no second reading.
TEST(ForgivingPath, PrefersTheLiteralAndKeepsWhatMatchesNothing) {
    // A name that really has spaces at its ends is taken as typed when it exists.
    const std::set<std::string> existing = {" spaced ", "spaced"};
    // Both the spaced and the trimmed name are in the set, so the order of the readings alone
    // decides which one wins.
    auto exists = [&](const std::string& p) { return existing.count(p) > 0; };
    EXPECT_EQ(words::forgiving_path(" spaced ", "/home/u", exists), " spaced ");
    // With no match the text comes back unchanged, spaces included, rather than as its trimmed
    // reading.
    EXPECT_EQ(words::forgiving_path(" nowhere ", "/home/u", exists), " nowhere ");
    // Another host's file, and ~user, are not guessed at.
    EXPECT_EQ(words::path_readings("file://server/share/a.txt", "/home/u"),
              (std::vector<std::string>{"file://server/share/a.txt"}));
    // The list holds nothing but the text itself: ~ stands for the home when it is alone or
    // followed by a separator, not when a name follows it.
    EXPECT_EQ(words::path_readings("~other/a", "/home/u"), (std::vector<std::string>{"~other/a"}));
}

// What a path shows is strict UTF-8: a lone surrogate in a Windows name becomes U+FFFD.
TEST(Paths, ShownAsUtf8) {
    // A valid name must survive the trip from UTF-8 to a path and back byte for byte, whatever
    // encoding the platform's paths use inside.
    EXPECT_EQ(words::utf8_of(words::path_of("/data/日记.txt")), "/data/日记.txt");
#ifdef _WIN32
    // D800 is the first half of a surrogate pair with no second half after it. EF BF BD is U+FFFD
    // in UTF-8, and the characters around it are kept.
    EXPECT_EQ(words::utf8_of(std::filesystem::path(L"a\xD800.txt")), "a\xEF\xBF\xBD.txt");
    // A complete pair must be joined before encoding: D83D DE00 is U+1F600, four bytes in UTF-8.
    // Treating the halves one by one would give two replacement characters instead.
    EXPECT_EQ(words::utf8_of(std::filesystem::path(L"\xD83D\xDE00")), "\xF0\x9F\x98\x80");
#endif
}

// Thirteen entries, numbered 0 to 12, are three more than the summary lists: entries 0 to 9 get a
// line and 10 to 12 are merely counted.
TEST(PassedOverSummary, ListsTenThenCounts) {
    std::vector<aes::passed_over> passed;
    for (int k = 0; k < 13; ++k)
        passed.push_back({words::path_of("/data/链接" + std::to_string(k)),
                          aes::passed_over::why::link_to_folder, ""});
    // Entries 1 and 2 are replaced in place, so the total stays 13 and both reasons fall within
    // the ten that are listed.
    passed[1] = {words::path_of("/data/管道"), aes::passed_over::why::special_file, ""};
    passed[2] = {words::path_of("/data/锁住"), aes::passed_over::why::unlistable_folder,
                 "Permission denied"};

    const std::string summary = words::passed_over_summary(passed);
    // The heading counts all 13 entries, not the ten that are shown.
    EXPECT_EQ(summary.substr(0, summary.find('\n')), "有 13 项被跳过，没有处理：");
    EXPECT_NE(summary.find("/data/链接0（指向文件夹的链接"), std::string::npos);
    EXPECT_NE(summary.find("/data/管道（不是普通文件"), std::string::npos);
    // The system's message is added after the reason, inside the brackets, when the entry carries
    // one.
    EXPECT_NE(summary.find("/data/锁住（无法打开的文件夹：Permission denied）"), std::string::npos);
    EXPECT_NE(summary.find("/data/链接9"), std::string::npos);
    EXPECT_EQ(summary.find("/data/链接10"), std::string::npos);
    // Checking the very end also rules out a trailing newline after the count of the rest.
    EXPECT_TRUE(summary.ends_with("\n……另有 3 项")) << summary;
    // Nothing passed over gives no text at all, not a heading with a count of 0.
    EXPECT_EQ(words::passed_over_summary({}), "");
}

TEST(FinishedNotice, KeepsTheFirstLineAndSaysWhatHappened) {
    EXPECT_EQ(words::finished_text({run_kind::encrypt, 3, {}}),
              "加密完成请牢记密码否则无法解密\n已加密 3 个文件。");
    EXPECT_EQ(words::finished_text({run_kind::decrypt, 1, {}}), "解密完成\n已解密 1 个文件。");
    // A run that found no files keeps the same first line, but the second says so instead of
    // giving a count of 0.
    EXPECT_EQ(words::finished_text({run_kind::encrypt, 0, {}}),
              "加密完成请牢记密码否则无法解密\n没有找到要加密的文件。");
    // Two files done and one entry passed over: the report follows the count after a blank line.
    const words::outcome skipped{
        run_kind::decrypt, 2, {{"/d/fifo", aes::passed_over::why::special_file, ""}}};
    EXPECT_TRUE(
        words::finished_text(skipped).starts_with("解密完成\n已解密 2 个文件。\n\n有 1 项"));
    // Both outcomes decrypted 2 files, so it is the passed-over entry that turns the notice into a
    // warning.
    EXPECT_TRUE(words::finished_is_warning(skipped));
    EXPECT_FALSE(words::finished_is_warning({run_kind::decrypt, 2, {}}));
}

TEST(FailureNotice, NamesTheStepAndTheSystemsMessageInChinese) {
    aes::error failure(aes::errc::no_access, "/d/a.txt", "Permission denied", aes::operation::open);
    // The second failure hangs on the first, and the notice tells them in that order, each with
    // its own file, step and system message.
    failure.set_then(
        aes::error(aes::errc::io_error, "/d", "Input/output error", aes::operation::flush_folder));
    // The path handed in is the one the error already carries, and the text names it once. The 4
    // becomes the closing line about files handled before the failure.
    const std::string text = words::failure_text(run_kind::encrypt, failure, "/d/a.txt", 4);
    EXPECT_EQ(text,
              "加密失败：没有访问权限\n文件：/d/a.txt\n出错的操作：打开文件\n系统提示：Permission "
              "denied\n随后又出错：读写出错\n文件：/d\n出错的操作：把文件夹存到磁盘上\n系统提示："
              "Input/output error\n失败前已处理 4 个文件。");
    // The engine's own English note is not shown where the Chinese words say it all.
    const aes::error refused(aes::errc::not_a_container, "/d/x.pk", "bad end mark");
    // With no step and a count of 0, those lines are left out. The path argument is empty, so the
    // file named here comes from the error itself.
    EXPECT_EQ(words::failure_text(run_kind::decrypt, refused, {}, 0),
              "解密失败：这不是加密后的文件，或者它已经损坏\n文件：/d/x.pk");
}

TEST(FailureNotice, EveryKindAndStepHasWords) {
    // The loop goes by number from 0 up to io_error. A kind placed after io_error would not be
    // reached, so the bound has to move with the last one.
    for (int k = 0; k <= static_cast<int>(aes::errc::io_error); ++k)
        EXPECT_NE(words::errc_words(static_cast<aes::errc>(k)), "未知错误") << k;
    // Starts at 1, so the step numbered 0 is not required to have words. The upper bound needs the
    // same care as the one above.
    for (int k = 1; k <= static_cast<int>(aes::operation::flush_folder); ++k)
        EXPECT_FALSE(words::operation_words(static_cast<aes::operation>(k)).empty()) << k;
}

TEST(Password, OneMessagePerProblem) {
    EXPECT_EQ(words::check_password(""), words::password_problem::empty);
    // Thirty-two bytes are still accepted, which with the next check fixes the limit exactly.
    EXPECT_EQ(words::check_password(std::string(32, 'a')), words::password_problem::none);
    // The limit counts bytes, not characters: these eleven characters take 3 bytes each in UTF-8,
    // so 33 bytes, one too many.
    EXPECT_EQ(words::check_password("一二三四五六七八九十壹"), words::password_problem::too_long);
    EXPECT_NE(words::password_problem_text(words::password_problem::empty),
              words::password_problem_text(words::password_problem::too_long));
    EXPECT_EQ(words::password_problem_text(words::password_problem::none), "");
    EXPECT_TRUE(words::confirm_password_before(run_kind::encrypt));
    EXPECT_FALSE(words::confirm_password_before(run_kind::decrypt));
}

// The rule comes down to more wrong than right, and a tie does not warn.
TEST(WrongPassword, WarnsWhenFewerThanHalfLookRight) {
    struct counts {
        std::uint64_t right, wrong;
        bool warns;
    };
    // 0/0 is no evidence and gives no warning. 1/1 and 5/5 are exactly half and stay quiet, while
    // 1/2 has one right in three and warns.
    const counts cases[] = {{0, 0, false}, {1, 0, false}, {0, 1, true},  {1, 1, false},
                            {1, 2, true},  {9, 1, false}, {5, 5, false}, {4, 6, true}};
    for (const counts& c : cases) {
        aes::survey surveyed;
        surveyed.looking_right = c.right;
        surveyed.looking_wrong = c.wrong;
        EXPECT_EQ(words::password_looks_wrong(surveyed), c.warns) << c.right << "/" << c.wrong;
    }
}

TEST(Progress, FilesAndBytesWithinTheFileInHand) {
    // A total of 0 files must give 0, not a division by zero.
    EXPECT_DOUBLE_EQ(words::progress_fraction(0, 0, 0, 0), 0);
    EXPECT_DOUBLE_EQ(words::progress_fraction(1, 4, 0, 0), 0.25);
    // The file in hand counts by the part of it that is read: (1 + 50/100) / 4 = 0.375.
    EXPECT_DOUBLE_EQ(words::progress_fraction(1, 4, 50, 100), 0.375);
    // (7 + 0.5) / 4 would be 1.875, so the fraction is held at 1.
    EXPECT_DOUBLE_EQ(words::progress_fraction(7, 4, 50, 100), 1);  // files came after the survey
    // The values are files done and in total, bytes done and in total, then seconds passed. With
    // nothing done there is no pace to go by, hence no estimate.
    EXPECT_EQ(words::seconds_left({0, 10, 0, 1000, 5}), std::nullopt);
    // Half is done, but after half a second it is too early to give an estimate.
    EXPECT_EQ(words::seconds_left({5, 10, 500, 1000, 0.5}), std::nullopt);
    // Files and bytes both stand at one half after 10 seconds, so 10 more are left. In the case
    // below they stand at 0 and 1/2. Their mean is 1/4, and the other three quarters take 30
    // seconds.
    EXPECT_EQ(words::seconds_left({5, 10, 500, 1000, 10}), 10u);
    // One large file half read: the bytes say half done, the files nothing yet.
    EXPECT_EQ(words::seconds_left({0, 1, 500, 1000, 10}), 30u);
    // Zero is shown as one second, so a run still going does not claim to have no time left.
    EXPECT_EQ(words::time_left_text(0), "约 1 秒");
    EXPECT_EQ(words::time_left_text(59), "约 59 秒");
    // Minutes are rounded up: 61 seconds read as 2 minutes, not 1.
    EXPECT_EQ(words::time_left_text(61), "约 2 分钟");
    EXPECT_EQ(words::time_left_text(3 * 3600 + 5 * 60), "约 3 小时 5 分钟");
    EXPECT_EQ(words::progress_text(run_kind::decrypt, 2, 5, "日记.txt", std::nullopt),
              "已处理 2 / 5 个文件\n正在解密：日记.txt\n剩余时间：正在估算……");
}

TEST(ByName, FindsTheContainersThatStoreAName) {
    temp_folder folder;
    aes::savepk(folder.path(), "abcdefgh.pk", {"日记.txt", aes::padding("今天")});
    aes::savepk(folder.path(), "qwertyui.pk", {"other.txt", aes::padding("x")});
    // Has pk in its name but not as its extension, so it must not be taken for a container.
    testing_support::write_file(folder / "pk-notes.txt", "not a container");
    testing_support::write_file(folder / "sub/zxcvbnma.pk", "");
    // Stores the same name one level down. If the search went into subfolders, two containers
    // would be found instead of one.
    aes::savepk(folder / "sub", "zxcvbnmq.pk", {"日记.txt", aes::padding("below")});

    const auto found = words::storing(words::containers_in(folder.path()), "日记.txt");
    // An assertion that ends the test, because the next line reads the first element.
    ASSERT_EQ(found.size(), 1u);  // only the folder's own, not those below it
    EXPECT_EQ(found[0].file, folder / "abcdefgh.pk");
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_EQ(words::containers_in(folder / "missing").size(), 0u);

    // A survey can be built from the list of containers alone, and the two directly in the folder
    // count both as files to decrypt and as ones that would be encrypted a second time.
    const aes::survey of_two = words::survey_of_containers(words::containers_in(folder.path()));
    EXPECT_EQ(of_two.decode_files, 2u);
    EXPECT_EQ(words::containers_encrypted_again(of_two), 2u);
}

TEST(Questions, SayTheCounts) {
    aes::survey surveyed;
    surveyed.looking_right = 1;
    surveyed.looking_wrong = 3;
    const words::question wrong = words::wrong_password_question(surveyed);
    // The total of 4 is not stored in the survey here: it is the 1 that looks right plus the 3
    // that look wrong.
    EXPECT_NE(wrong.text.find("在 4 个加密文件中，有 3 个"), std::string::npos) << wrong.text;
    EXPECT_EQ(wrong.go, "继续解密");
    EXPECT_EQ(wrong.stay, "取消");
    const words::question again = words::double_encryption_question(5);
    EXPECT_NE(again.text.find("5 个加密后的文件"), std::string::npos);
    // The go answer leaves existing containers alone. Encrypting them again is the separate other
    // answer, so swapping the two would change what happens to the files.
    EXPECT_EQ(again.go, "只加密未加密的文件");
    EXPECT_EQ(again.other, "全部再加密一次");
    EXPECT_EQ(again.stay, "取消");
    EXPECT_EQ(words::decrypt_by_name_question("日记.txt", {"pykhiaxm.pk"}).text,
              "日记.txt 已加密为 pykhiaxm.pk，要解密吗？");
}

TEST(Confirmation, ShowsTheTargetItsFolderAndWhatIsAtStake) {
    // Absolute paths as each system writes them; a relative one would take the test's own folder.
#ifdef _WIN32
#define HOME "C:\\Users\\李雷"
// These are macros because neighbouring string literals are joined by the compiler, which would
// not work with constants. They are undefined again after the table.
#define SEP "\\"
#else
#define HOME "/home/李雷"
#define SEP "/"
#endif
    struct confirmation_case {
        const char* target;
        bool folder;
        std::uint64_t files;
        std::uint64_t bytes;
        const char* shown;
    };
    // A separator at the end must not leave the folder's name empty, and a "." in the middle must
    // not show up in the location. The third row also checks the wording for a single file.
    const confirmation_case cases[] = {
        {HOME SEP "文档", true, 3, 1536,
         "请再次输入密码\n要加密的文件夹：文档\n所在位置：" HOME "\n将加密 3 个文件，共 1.5 KB。"},
        {HOME SEP "文档" SEP, true, 0, 0,
         "请再次输入密码\n要加密的文件夹：文档\n所在位置：" HOME "\n将加密 0 个文件，共 0 字节。"},
        {HOME SEP "." SEP "日记.txt", false, 1, 300,
         "请再次输入密码\n要加密的文件：日记.txt\n所在位置：" HOME
         "\n将加密 1 个文件，共 300 字节。"},
    };
#undef HOME
#undef SEP
    for (const confirmation_case& c : cases)
        EXPECT_EQ(
            words::confirm_password_text(words::path_of(c.target), c.folder, c.files, c.bytes),
            c.shown)
            << c.target;
}

TEST(Confirmation, SizesReadAsAPersonReadsThem) {
    // Units go up in steps of 1024, with a decimal shown only when it is not zero. The unit is
    // chosen before rounding: one byte short of 1 MB is 1023.999 KB and reads as 1024 KB. The 5 is
    // 64 bits wide because 5 << 30 does not fit in 32.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 字节"},
        {1023, "1023 字节"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {150u << 20, "150 MB"},
        {(std::uint64_t{5} << 30) / 2, "2.5 GB"},
        {(1u << 20) - 1, "1024 KB"},
    };
    for (const auto& [bytes, shown] : cases) EXPECT_EQ(words::size_text(bytes), shown) << bytes;
}

TEST(Confirmation, LeavingContainersOutLeavesTheirFilesAndBytesOut) {
    aes::survey surveyed;
    surveyed.files = 5;
    surveyed.bytes = 1000;
    // The two containers are part of the 5 files and 1000 bytes above and take up 100 and 60 of
    // those bytes.
    surveyed.containers = {{"/d/abcdefgh.pk", "a.txt", 100, {}}, {"/d/hgfedcba.pk", "b", 60, {}}};
    const words::at_stake rest =
        words::encryption_at_stake(surveyed, words::containers_met::left_out);
    // 5 - 2 = 3 files, and 1000 - 160 = 840 bytes.
    EXPECT_EQ(rest.files, 3u);
    EXPECT_EQ(rest.bytes, 840u);
    const words::at_stake all =
        words::encryption_at_stake(surveyed, words::containers_met::encrypted_again);
    EXPECT_EQ(all.files, 5u);
    EXPECT_EQ(all.bytes, 1000u);
}

// The engine asks before each file (gap) and between the chunks of one (inside); a held gate
// keeps the run at the next gap until released or stopped.
TEST(BetweenFilesGate, HoldsAtTheGapAfterTheFileInHand) {
    std::stop_source stop;
    words::between_files_gate gate(stop.get_token());
    // With no hold and no stop, the question is answered at once.
    EXPECT_FALSE(gate.stop_requested());
    gate.file_started();
    // Held while a file is in hand, so the hold takes effect at the next gap. If the question
    // below blocked inside the file, this single thread would hang there.
    gate.hold();
    EXPECT_FALSE(gate.stop_requested());  // inside the file: it goes on to its end
    gate.file_finished();

    // -1 stands for no answer yet, so a blocked question can be told from a false one.
    std::atomic<int> answer = -1;
    // At a held gap the question blocks, so it is asked on a thread of its own while this one
    // releases the gate.
    std::thread engine([&] { answer = gate.stop_requested() ? 1 : 0; });
    while (!gate.waiting()) std::this_thread::yield();
    // waiting() has turned true, so the engine is inside the question and must not have got an
    // answer.
    EXPECT_EQ(answer, -1);
    gate.release();
    // Joining first makes sure the answer has been stored before it is read.
    engine.join();
    EXPECT_EQ(answer, 0);  // released: the next file starts
}

TEST(BetweenFilesGate, StopsAtTheGapOrAtOnce) {
    // Runs the same hold twice, ended once by the gate's own stop and once through the token.
    // Either must wake the waiting engine.
    for (const bool after_file : {true, false}) {
        std::stop_source stop;
        words::between_files_gate gate(stop.get_token());
        // No file has been started, so the gate is already at a gap and the first question blocks.
        gate.hold();
        std::atomic<int> answer = -1;
        std::thread engine([&] { answer = gate.stop_requested() ? 1 : 0; });
        while (!gate.waiting()) std::this_thread::yield();
        if (after_file)
            gate.stop_after_file();
        else
            stop.request_stop();
        engine.join();
        EXPECT_EQ(answer, 1) << after_file;
        // Inside a file only a stop through the token ends the run.
        gate.file_started();
        // After stop_after_file a file in hand may go on to its end, so the answer is false. After
        // a stop through the token it is true even there.
        EXPECT_EQ(gate.stop_requested(), !after_file);
    }
}

// What the engine tells, in the order it tells it, and the tally every face reads after each
// step: files done, bytes done, the file last started and the one in hand.
TEST(RunTally, CountsWhatTheEngineTells) {
    using state = words::run_tally::state;
    const aes::passed_over refused{"b.pk", aes::passed_over::why::not_a_container, {}};
    struct step {
        const char* what;
        std::function<void(words::run_tally&)> tell;
        // What the tally must read after the step: totals for the run, then the position in the
        // file in hand and its size.
        std::uint64_t files, bytes, in_file, size;
        const char* current;
        const char* in_hand;
    };
    // One tally goes through all the rows, so each builds on those before it and their order
    // matters. bytes_done is told the position in the file, not an increase: 50 and then 100 make
    // 100, not 150. When b is passed over, its 16 bytes are taken back (116 to 100) and it is not
    // counted as done. It stays the current file but is no longer in hand.
    const step steps[] = {
        {"a starts", [](auto& t) { t.file_started("a"); }, 0, 0, 0, 0, "a", "a"},
        {"a half read", [](auto& t) { t.bytes_done(50, 100); }, 0, 50, 50, 100, "a", "a"},
        {"a read", [](auto& t) { t.bytes_done(100, 100); }, 0, 100, 100, 100, "a", "a"},
        {"a done", [](auto& t) { t.file_finished("a"); }, 1, 100, 0, 0, "a", ""},
        {"b starts", [](auto& t) { t.file_started("b.pk"); }, 1, 100, 0, 0, "b.pk", "b.pk"},
        {"b partly read", [](auto& t) { t.bytes_done(16, 64); }, 1, 116, 16, 64, "b.pk", "b.pk"},
        {"b passed over", [&](auto& t) { t.entry_passed_over(refused); }, 1, 100, 0, 0, "b.pk", ""},
        {"an empty file",
         [](auto& t) {
             // No bytes are told for an empty file, yet it still counts as done.
             t.file_started("c");
             t.file_finished("c");
         },
         2, 100, 0, 0, "c", ""},
    };
    words::run_tally tally;
    for (const step& s : steps) {
        s.tell(tally);
        const state now = tally.now();
        EXPECT_EQ(now.files_done, s.files) << s.what;
        EXPECT_EQ(now.bytes_done, s.bytes) << s.what;
        EXPECT_EQ(now.bytes_in_file, s.in_file) << s.what;
        EXPECT_EQ(now.file_size, s.size) << s.what;
        EXPECT_EQ(now.current, std::filesystem::path(s.current)) << s.what;
        EXPECT_EQ(now.in_hand, std::filesystem::path(s.in_hand)) << s.what;
    }
    // Ends the test if the list is empty, since front() on an empty list is undefined.
    ASSERT_EQ(tally.now().passed.size(), 1u);
    EXPECT_EQ(tally.now().passed.front().entry, refused.entry);
}

TEST(LayoutScale, GrowsOnlyAsFarAsTheWidestNeedAsks) {
    // Needs that the layout meets at its normal size, so the scale is exactly 1.
    const words::window_needs usual{128, 70, 17, 24, 64, 26};
    EXPECT_EQ(words::layout_scale(usual), 1.0);
    // Needs of zero do not shrink the window: 1 is the lowest scale.
    EXPECT_EQ(words::layout_scale({}), 1.0);
    words::window_needs large = usual;
    large.path_label_width = 276;  // an 18 pt font
    EXPECT_DOUBLE_EQ(words::layout_scale(large), 2.0);
    // Now two needs are too large. The field asks for 3 and the label still for 2, and the greater
    // one decides: they are neither multiplied nor averaged.
    large.field_height = 86;
    EXPECT_DOUBLE_EQ(words::layout_scale(large), 3.0);
}

}  // namespace
