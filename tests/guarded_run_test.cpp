// The guards before a run, in the order every window meets them, through a scripted face that
// records what it was asked and shown; the windows' own tests drive their widgets.
#include "guarded_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

namespace stdfs = std::filesystem;
using testing_support::temp_folder;
using testing_support::write_file;
using words::answer;
using words::field;
using words::run_kind;

// Answers from a script and records, in order: "survey" and "run" for each progress, "again"
// for the password typed again, "ask <the go button>" and "<title>: <text>" of a notice.
class scripted_face : public words::face {
  public:
    // The cases leave this empty to mean that nothing was typed.
    stdfs::path path;
    // nullopt and "" are different cases: the table expects the too-long text for nullopt, the
    // password with no UTF-8 form, and the empty-password text for "".
    std::optional<std::string> key;
    std::deque<answer> answers;              // a question with none left stays
    std::optional<std::string> typed_again;  // nullopt: the entry is cancelled
    // The window closed when this progress ("survey" or "run") starts, by the run.
    std::string close_at;
    // Set by the test once the run is built, because the run's constructor needs the face first.
    // It is used only when a progress matches close_at, so it must be set before go() in those
    // cases.
    words::guarded_run* run = nullptr;
    std::vector<std::string> seen;

    stdfs::path typed_path() override { return path; }
    std::optional<std::string> password() override { return key; }
    // The two prompt texts are ignored. Only the typed password is compared, byte for byte, so
    // "pW" against "pw" gives different.
    words::second_entry password_again(const std::string&, const std::string&,
                                       std::string_view typed) override {
        // Recorded before the outcome is known, so a cancelled entry still leaves "again" in the
        // record.
        seen.emplace_back("again");
        if (!typed_again) return words::second_entry::cancelled;
        return *typed_again == typed ? words::second_entry::same : words::second_entry::different;
    }
    // The tone is dropped, so a case checks the title and text of a notice but not its tone.
    void notice(words::tone, std::string_view title, const std::string& text) override {
        seen.push_back(std::string(title) + ": " + text);
    }
    // Each question takes the next scripted answer, whichever question it is, so the answers must
    // stand in the order the questions come. The question about stopping draws from the same
    // queue.
    answer ask(words::tone, const words::question& asked) override {
        seen.push_back("ask " + asked.go);
        if (answers.empty()) return answer::stay;
        const answer next = answers.front();
        answers.pop_front();
        return next;
    }
    // Runs the job on the calling thread and returns only when it is over, which keeps the order
    // of the record the same every time. An exception from the job is handed back as the result,
    // as the interface expects, and null means that the job finished.
    std::exception_ptr behind_progress(const std::function<void()>& job,
                                       const words::progress_shown& shown) override {
        // Only the run's progress carries a tally, which is what tells the two apart here.
        seen.emplace_back(shown.tally ? "run" : "survey");
        // The close is asked for before the job begins, so a case that answers go expects the
        // folder untouched even when it closes during the run. An empty close_at matches neither
        // name.
        if (seen.back() == close_at) run->stop_and_quit_asked();
        try {
            job();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
};

// What a folder holds, by name: plain files and how many containers.
struct held {
    std::vector<std::string> files;
    int containers = 0;
    bool operator==(const held&) const = default;
};

// Looks at the top level only. Whatever does not end in .pk counts as a plain file, so a leftover
// under another name makes the comparison fail.
held held_in(const stdfs::path& folder) {
    held found;
    for (const auto& entry : stdfs::directory_iterator(folder)) {
        if (entry.path().extension() == ".pk")
            ++found.containers;
        else
            found.files.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order, while the table gives the names sorted.
    std::sort(found.files.begin(), found.files.end());
    return found;
}

// The table fills this by position, so a new member or a changed order must be carried through
// every row.
struct guarded_case {
    const char* name;
    run_kind kind;
    const char* path;  // under the folder; "" for none typed; "." for the folder itself
    std::optional<std::string> key;
    std::vector<answer> answers;
    // A row's {} means nullopt. Decrypting rows use it: an unexpected second entry would then show
    // up as an extra "again".
    std::optional<std::string> typed_again;
    const char* close_at;  // "survey", "run" or ""
    // Every line in order, with <b.txt> or <c.txt> where the full path will stand.
    std::vector<std::string> seen;
    field focus;
    held after;
};

// The folder holds a.txt, and b.txt encrypted under "pw" (its container only).
TEST(GuardedRun, AsksAndTellsInOrder) {
    const auto error = [](const std::string& text) { return "错误: " + text; };
    const auto finished = [](run_kind kind, std::uint64_t files) {
        return "提示: " + words::finished_text({kind, files, {}});
    };
    const std::string nothing_there = "找不到这个文件或文件夹";
    const std::string encrypt_again = "ask " + words::double_encryption_question(1).go;
    // The plain a.txt and the container of b.txt. Encrypting a.txt alone and encrypting both end
    // alike, with no plain file and two containers, so there the count in the finished notice, 1
    // or 2, tells the choices apart.
    const held untouched{{"a.txt"}, 1};
    const auto e = run_kind::encrypt;
    const auto d = run_kind::decrypt;
    const guarded_case cases[] = {
        {"empty path",
         e,
         "",
         "pw",
         {},
         "pw",
         "",
         {error(words::no_path_text(e))},
         field::path,
         untouched},
        {"empty password",
         e,
         "a.txt",
         "",
         {},
         "",
         "",
         {error(words::password_problem_text(words::password_problem::empty))},
         field::password,
         untouched},
        {"password UTF-8 can't carry",
         d,
         "a.txt",
         std::nullopt,
         {},
         {},
         "",
         {error(words::password_problem_text(words::password_problem::too_long))},
         field::password,
         untouched},
        {"nothing there",
         e,
         "b.txt",
         "pw",
         {},
         "pw",
         "",
         {error("加密失败：" + nothing_there + "\n文件：" + "<b.txt>")},
         field::path,
         untouched},
        {"nothing there, no container stores the name",
         d,
         "c.txt",
         "pw",
         {},
         {},
         "",
         {"survey", error("解密失败：" + nothing_there + "\n文件：" + "<c.txt>")},
         field::path,
         untouched},
        {"decrypting by the stored name",
         d,
         "b.txt",
         "pw",
         {answer::go},
         {},
         "",
         {"survey", "ask 解密", "run", finished(d, 1)},
         field::none,
         {{"a.txt", "b.txt"}, 0}},
        {"decrypting by the stored name declined",
         d,
         "b.txt",
         "pw",
         {answer::stay},
         {},
         "",
         {"survey", "ask 解密"},
         field::none,
         untouched},
        {"confirmation cancelled",
         e,
         "a.txt",
         "pw",
         {},
         std::nullopt,
         "",
         {"survey", "again"},
         field::none,
         untouched},
        {"confirmation mismatched",
         e,
         "a.txt",
         "pw",
         {},
         "pW",
         "",
         {"survey", "again", error(words::password_mismatch_text())},
         field::password,
         untouched},
        {"containers left out",
         e,
         ".",
         "pw",
         {answer::go},
         "pw",
         "",
         {"survey", encrypt_again, "again", "run", finished(e, 1)},
         field::none,
         {{}, 2}},
        {"containers encrypted again",
         e,
         ".",
         "pw",
         {answer::other},
         "pw",
         "",
         {"survey", encrypt_again, "again", "run", finished(e, 2)},
         field::none,
         {{}, 2}},
        {"encrypting containers again declined",
         e,
         ".",
         "pw",
         {answer::stay},
         "pw",
         "",
         {"survey", encrypt_again},
         field::none,
         untouched},
        {"wrong password declined",
         d,
         ".",
         "other",
         {answer::stay},
         {},
         "",
         {"survey", "ask " + words::wrong_password_question({}).go},
         field::none,
         untouched},
        {"a file encrypted",
         e,
         "a.txt",
         "pw",
         {},
         "pw",
         "",
         {"survey", "again", "run", finished(e, 1)},
         field::none,
         {{}, 2}},
        {"a folder decrypted",
         d,
         ".",
         "pw",
         {},
         {},
         "",
         {"survey", "run", finished(d, 1)},
         field::none,
         {{"a.txt", "b.txt"}, 0}},
        {"closed during the survey",
         d,
         ".",
         "pw",
         {answer::go},
         {},
         "survey",
         {"survey", "ask 停止并退出"},
         field::none,
         untouched},
        {"closed during the run",
         e,
         "a.txt",
         "pw",
         {answer::go},
         "pw",
         "run",
         {"survey", "again", "run", "ask 停止并退出"},
         field::none,
         untouched},
    };
    for (const guarded_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, since a run changes what it holds.
        temp_folder dir;
        write_file(dir / "a.txt", "plain");
        write_file(dir / "b.txt", "secret");
        aes::encode(dir / "b.txt", "pw");
        scripted_face face;
        // Joining "" to the folder would give the folder's path with a trailing separator, not an
        // empty path, so the empty case is made separately.
        face.path = std::string(c.path).empty() ? stdfs::path() : dir / c.path;
        face.key = c.key;
        face.answers.assign(c.answers.begin(), c.answers.end());
        face.typed_again = c.typed_again;
        words::guarded_run run(c.kind, face);
        face.close_at = c.close_at;
        face.run = &run;

        EXPECT_EQ(run.go(), c.focus);
        std::vector<std::string> expected = c.seen;
        // The temporary folder's path is not known when the table is built, so it is put in here.
        // The 2 covers the angle brackets: <b.txt> is 5 + 2 = 7 characters. Only the first mention
        // of each name in a line is replaced.
        for (std::string& line : expected)
            for (const char* name : {"b.txt", "c.txt"})
                if (const auto at = line.find(std::string("<") + name + ">");
                    at != std::string::npos)
                    line.replace(at, std::string(name).size() + 2, words::utf8_of(dir / name));
        EXPECT_EQ(face.seen, expected);
        EXPECT_EQ(held_in(dir.path()), c.after);
        // Both cases that close the window answer go, so quitting is expected exactly where
        // close_at is set.
        EXPECT_EQ(run.quit_when_over(), !std::string(c.close_at).empty());
    }
}

}  // namespace
