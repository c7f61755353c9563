// The guards before a run, the run and the notice after it: one sequence for every window, each
// window doing only the showing and the asking through its face.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "decisions.h"
#include "tally.h"
#include "texts.h"

namespace words {

// How a notice or a question is shown: its icon.
enum class tone { information, question, warning, error };
// A guard's question answered: go, other (when it has a third answer) or stay.
enum class answer { go, other, stay };
// The field to put the focus in after a run: the one a guard refused, or none.
enum class field { none, path, password };
// The password typed again, against the one in the password field.
enum class second_entry { cancelled, same, different };

// What the progress shows while a job goes: a survey counting (no tally, no totals) or the run.
struct progress_shown {
    run_kind kind = run_kind::encrypt;
    std::stop_source stop;             // what the progress's 取消 asks
    const run_tally* tally = nullptr;  // null while a survey counts
    std::uint64_t files_total = 0;     // 0 when unknown
    std::uint64_t bytes_total = 0;
    // What the user calls a file the run meets where that is not its own name: a container's
    // stored name while decrypting.
    std::map<std::filesystem::path, std::string> names;

    // A file by the user's own name, UTF-8.
    std::string name_of(const std::filesystem::path& file) const;
};

// What a window does for a guarded run.
class face {
  public:
    virtual ~face() = default;

    // The path field's text read forgivingly (the field then shows the reading used); empty
    // when nothing is typed.
    virtual std::filesystem::path typed_path() = 0;
    // The password field's text in UTF-8; nullopt when UTF-8 can't carry it.
    virtual std::optional<std::string> password() = 0;
    // Asks for the password again; key is the password field's, in UTF-8.
    virtual second_entry password_again(const std::string& title, const std::string& label,
                                        std::string_view key) = 0;
    virtual void notice(tone shown, std::string_view title, const std::string& text) = 0;
    virtual answer ask(tone shown, const question& asked) = 0;
    // Runs job off the window's thread behind a progress that shows what shown says, the
    // window's inputs off meanwhile; returns what job threw.
    virtual std::exception_ptr behind_progress(const std::function<void()>& job,
                                               const progress_shown& shown) = 0;
    // A close during the run chose to stop it after the file in hand.
    virtual void stopping_after_file() {}
};

// One press of 加密 or 解密: the typed path, the password, the containers that store the path's
// name when nothing is there, the survey, the encrypt-again and wrong-password questions, the
// password again, the run and the notice telling how it ended.
class guarded_run {
  public:
    guarded_run(run_kind kind, face& shown) : kind_(kind), face_(shown) {}
    guarded_run(const guarded_run&) = delete;
    guarded_run& operator=(const guarded_run&) = delete;

    // Throws nothing: whatever escapes the guards is told.
    field go();

    // From a close of the window while go() is on: asks whether to stop after the file in hand
    // and quit, the run held after the file in hand meanwhile; true when so asked (or asked
    // already).
    bool stop_and_quit_asked();
    // Whether the window closes once go() returns.
    bool quit_when_over() const { return quit_when_over_; }
    run_kind kind() const { return kind_; }

  private:
    struct plan;
    field guarded();
    std::optional<aes::survey> survey(const std::filesystem::path& target, const std::string& key);
    std::optional<plan> by_stored_name(const std::filesystem::path& target, const std::string& key);
    void run(const plan& planned, const std::string& key);

    run_kind kind_;
    face& face_;
    std::stop_source stop_;
    bool quit_when_over_ = false;
    run_tally* tally_ = nullptr;  // while the engine runs, after the guards
};

// Whether anything is at path: a file, a folder, a link to either (the run says which it takes)
// or something the system could not look at (the run then says why).
bool something_at(const std::filesystem::path& path);

}  // namespace words
