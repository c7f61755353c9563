/*
 * Carries out a parsed request and turns the outcome into messages and an exit code. Every command
 * first checks that its paths exist, then surveys them to learn what they hold. encrypt and
 * decrypt go on to run_each, which calls the engine path by path under one run_watch and words the
 * result; list and check stop at the survey and print it. A refusal before a run is thrown as
 * cli::stop, while an engine failure within a run is reported here and returned as a code.
 */
#include "commands.h"

#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "aes.h"
#include "decisions.h"
#include "exit.h"
#include "password.h"
#include "progress.h"
#include "signals.h"
#include "texts.h"

namespace cli {
namespace {

using engine_call = void (*)(const std::filesystem::path&, std::string_view, aes::observer*);

// The words of one kind of run.
struct run_words {
    const char* verb;      // "encrypt"
    const char* verb_ing;  // "Encrypting"
    const char* verb_ed;   // "encrypted"
};
constexpr run_words encrypting{"encrypt", "Encrypting", "encrypted"};
constexpr run_words decrypting{"decrypt", "Decrypting", "decrypted"};

// Standard error is what counts, since the progress line goes there: redirecting standard output
// alone leaves it on.
bool progress_wanted(const request& asked) { return !asked.quiet && ::isatty(STDERR_FILENO); }

// A typo in the second of three paths should not leave the first one done and the rest not.
void require_paths_exist(const std::vector<std::filesystem::path>& paths) {
    for (const auto& path : paths) {
        std::error_code unknown;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // existing here.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, unknown)))
            throw stop(failure, "'" + shown(path) +
                                    "': " + aes::name_of(aes::errc::nothing_at_path) +
                                    "; nothing was changed");
    }
}

// Whichever way the password comes, it goes through the same checks before anything is touched.
// confirm and at_stake matter only on the terminal; a password file is read once, with no second
// prompt.
std::string password_for(const request& asked, bool confirm, const std::string& at_stake = {}) {
    std::string password = asked.password_file.empty() ? password_from_terminal(confirm, at_stake)
                                                       : password_from_file(asked.password_file);
    // The window types UTF-8 alone: other bytes would make a key it could never give.
    if (password.find('\0') != std::string::npos)
        throw stop(failure, "the password holds a NUL byte; nothing was changed");
    if (!aes::is_utf8(password))
        throw stop(failure,
                   "the password is not UTF-8 (is the terminal, or the password file, in another "
                   "encoding?); nothing was changed");
    // The limit counts bytes, not characters: ten Chinese characters take 30 bytes and fit, eleven
    // take 33 and are refused.
    switch (aes::check_password(password)) {
        case aes::password_problem::none:
            break;
        case aes::password_problem::empty:
            throw stop(failure, "the password is empty; nothing was changed");
        case aes::password_problem::too_long:
            throw stop(failure,
                       "the password is longer than 32 bytes in UTF-8 (a Chinese character "
                       "takes 3); nothing was changed");
    }
    return password;
}

// Lists the entries on standard error; passed_over when there are any.
int tell_passed_over(const std::vector<aes::passed_over>& passed) {
    if (passed.empty()) return success;
    std::fprintf(stderr, "pklock-cli: passed over %zu %s, left as %s:\n", passed.size(),
                 passed.size() == 1 ? "entry" : "entries",
                 passed.size() == 1 ? "it was" : "they were");
    for (const auto& entry : passed)
        std::fprintf(stderr, "  %s\n", passed_over_text(entry).c_str());
    return exit_code::passed_over;
}

std::string files_text(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

// "'Private' in /home/me": the name, and the folder it is in, of what a path names.
std::string target_text(const std::filesystem::path& path) {
    std::error_code unknown;
    // Made absolute so that "." shows a real folder name: in /home/me/Private it becomes
    // "/home/me/Private/." and then, normalized, "/home/me/Private/". This works on the text
    // alone, so ".." is folded without following links.
    std::filesystem::path whole = std::filesystem::absolute(path, unknown).lexically_normal();
    if (unknown) whole = path;
    // A trailing slash leaves the filename empty, so "/home/me/Private/" is cut to
    // "/home/me/Private". The root has no relative part, stays whole and is shown alone by the
    // next line.
    if (!whole.has_filename() && whole.has_relative_path()) whole = whole.parent_path();
    if (!whole.has_filename()) return "'" + shown(whole) + "'";
    return "'" + shown(whole.filename()) + "' in " + shown(whole.parent_path());
}

// What a confirmed password is about to lock, for the second prompt: a parent folder picked by
// mistake shows in its name and its counts.
std::string at_stake_text(const std::vector<std::filesystem::path>& paths, amount expected,
                          std::uint64_t left_out) {
    const std::string counts = files_text(expected.files) + ", " + size_text(expected.bytes);
    const std::string left = left_out == 0
                                 ? ""
                                 : " (" + std::to_string(left_out) +
                                       (left_out == 1 ? " container is" : " containers are") +
                                       " left as they are)";
    // A single path shares its line with the counts. Several get one heading with the joint counts
    // and then a line each, so the numbers there are totals, not those of one path.
    if (paths.size() == 1)
        return "About to encrypt " + target_text(paths.front()) + ": " + counts + left + ".\n";
    std::string text = "About to encrypt " + counts + left + ":\n";
    for (const auto& path : paths) text += "  " + target_text(path) + "\n";
    return text;
}

// The engine's run on each path in turn; the first failure ends them all.
int run_each(const run_words& words, engine_call call, const request& asked,
             const std::string& password, amount expected) {
    const bool show = progress_wanted(asked);
    run_watch watch(words.verb_ing, expected, show);
    // Held for the whole run, because the catch block asks stopped() for the number of the signal
    // that ended it.
    const stop_signals_noted noted;
    // Declared outside the try so that the catch block can still tell which path failed.
    std::size_t next = 0;
    try {
        // A throw skips the increment, so next stays on the failing path. When the second of three
        // fails, next is 1 and only the third is listed as not started.
        for (; next < asked.paths.size(); ++next) call(asked.paths[next], password, &watch);
    } catch (const aes::error& failed) {
        watch.clear_line();
        // The list is printed but its exit code is dropped: a failed or stopped run outranks
        // entries passed over.
        tell_passed_over(watch.passed());
        const std::string done = files_text(watch.done().files) + " " +
                                 (watch.done().files == 1 ? "was " : "were ") + words.verb_ed;
        // Both conditions are needed: the engine gave up because it was cancelled, and a signal
        // was noted. Ctrl-C is signal 2, which gives 128 + 2 = 130. Any other error is reported as
        // a failure, even when a signal came in meanwhile.
        if (failed.kind() == aes::errc::cancelled && stopped()) {
            std::fprintf(stderr,
                         "pklock-cli: stopped: %s; the file in hand and the rest are as they "
                         "were\n",
                         done.c_str());
            return stopped_by_signal + stopped();
        }
        std::fprintf(stderr, "pklock-cli: %s\n%s before it; the rest are as they were\n",
                     failure_text(words.verb, failed, watch.in_hand()).c_str(), done.c_str());
        // The failing path is left out of this list, since it was begun and may hold files already
        // done.
        if (next + 1 < asked.paths.size()) {
            std::fputs("not started:", stderr);
            for (std::size_t k = next + 1; k < asked.paths.size(); ++k)
                std::fprintf(stderr, " '%s'", shown(asked.paths[k]).c_str());
            std::fputs("\n", stderr);
        }
        return failure;
    }
    watch.clear_line();
    // The summary follows the same rule as the progress line, so a quiet or redirected run that
    // passes nothing over ends without a word.
    if (show)
        std::fprintf(
            stderr, "Done: %s %s (%s) in %s.\n", words.verb_ed,
            files_text(watch.done().files).c_str(), size_text(watch.done().bytes).c_str(),
            duration_text(std::chrono::duration_cast<std::chrono::seconds>(watch.elapsed()))
                .c_str());
    return tell_passed_over(watch.passed());
}

// A stored name as the file system will name the restored file: a name that was no UTF-8 as
// its own bytes again, not the surrogates that carry them in the container.
std::string host_name_text(const std::string& stored) {
    // When the stored name gives no host name, it is returned as stored, so that list can still
    // fill its third column.
    const std::optional<std::filesystem::path> host = aes::host_name(stored);
    return host ? host->string() : stored;
}

// Only containers that were judged are counted. With 3 looking right and 1 looking wrong this
// reads "3 of 4 containers look right"; empty ones add to neither number.
std::string looks_text(const aes::survey& surveyed) {
    const std::uint64_t checked = surveyed.looking_right + surveyed.looking_wrong;
    return std::to_string(surveyed.looking_right) + " of " + std::to_string(checked) +
           (checked == 1 ? " container looks" : " containers look") + " right";
}

}  // namespace

int encrypt(const request& asked) {
    require_paths_exist(asked.paths);
    // What the paths hold, before the password is asked: containers among the files are most
    // likely an encryption stopped part-way, which encrypting them all again would bury under a
    // second layer.
    using choice = request::on_containers;
    // The survey's counts, the prompt's text and the engine function called below all hang on this
    // one flag. They have to agree, or the amounts shown would not be those of the run.
    const bool skipping = asked.containers == choice::skip;
    amount expected;
    std::uint64_t containers = 0;
    std::string holding;
    for (const auto& path : asked.paths) {
        const aes::survey surveyed = aes::survey_of(path);
        const words::at_stake stake =
            words::encryption_at_stake(surveyed, skipping ? words::containers_met::left_out
                                                          : words::containers_met::encrypted_again);
        expected.files += stake.files;
        expected.bytes += stake.bytes;
        // Counted whatever the choice was: the number serves the refusal below and, when skipping,
        // the prompt's count of containers left out.
        const std::uint64_t found = words::containers_encrypted_again(surveyed);
        containers += found;
        if (found > 0) holding += "\n  '" + shown(path) + "': " + files_text(found);
    }
    // Tested after the loop, so the message names every path that holds containers, and before the
    // password is asked, so nobody types one in vain.
    if (containers > 0 && asked.containers == choice::refuse)
        throw stop(holds_containers,
                   "some of the files are encrypted already (.pk containers); nothing was "
                   "changed:" +
                       holding +
                       "\nTo finish an encryption that was stopped, run again with "
                       "--skip-containers: the containers\nare left as they are. With --again "
                       "they are encrypted a second time, and need two\ndecryptions.");
    // With --again the containers belong to the expected amount, so the prompt is given 0 as left
    // out.
    const std::string password =
        password_for(asked, true, at_stake_text(asked.paths, expected, skipping ? containers : 0));
    const int code = run_each(encrypting, skipping ? aes::encode_skipping_containers : aes::encode,
                              asked, password, expected);
    // A run that failed or was stopped returns some other code and gets no reminder.
    if (progress_wanted(asked) && (code == success || code == exit_code::passed_over))
        std::fputs("Keep the password: without it the files cannot be restored.\n", stderr);
    return code;
}

int decrypt(const request& asked) {
    require_paths_exist(asked.paths);
    // Asked before the survey, unlike in encrypt, because the survey tries the password on the
    // containers.
    const std::string password = password_for(asked, false);
    amount expected;
    // Each path on its own: one folder under the right password must not vouch for another.
    const bool survey_needed = !asked.force || progress_wanted(asked);
    // With --force and no progress line nobody would use the result, so the survey is skipped.
    // With --force and a progress line it runs for the totals alone. The loop ends before run_each
    // starts, so a refusal on the last path leaves the earlier ones untouched too.
    for (std::size_t k = 0; survey_needed && k < asked.paths.size(); ++k) {
        const std::filesystem::path& path = asked.paths[k];
        const aes::survey surveyed = aes::survey_of(path, password);
        expected.files += surveyed.decode_files;
        expected.bytes += surveyed.decode_bytes;
        if (!asked.force && words::password_looks_wrong(surveyed))
            throw stop(
                exit_code::password_looks_wrong,
                "the password looks wrong for '" + shown(path) + "': only " + looks_text(surveyed) +
                    " (a file of whole 16-byte blocks holding random-looking data, under a name "
                    "that tells no\nknown format, never does).\n"
                    "Nothing was changed. Decrypting under a wrong password turns every "
                    "file into garbage and deletes\nthe containers (encrypting the garbage "
                    "again under that same password is the only way back).\nIf you are "
                    "sure of the password, run again with --force.");
    }
    return run_each(decrypting, aes::decode, asked, password, expected);
}

int list(const request& asked) {
    require_paths_exist(asked.paths);
    std::vector<aes::passed_over> passed;
    for (const auto& path : asked.paths) {
        const aes::survey surveyed = aes::survey_of(path);
        for (const auto& box : surveyed.containers)
            std::printf("%s\t%llu\t%s\n", shown(box.file).c_str(),
                        static_cast<unsigned long long>(box.size),
                        shown(host_name_text(box.stored_name)).c_str());
        passed.insert(passed.end(), surveyed.passed.begin(), surveyed.passed.end());
    }
    // Standard output is buffered and standard error is not: without the flush, the passed-over
    // list could show up ahead of the containers when both go to the same place.
    std::fflush(stdout);
    return tell_passed_over(passed);
}

int check(const request& asked) {
    require_paths_exist(asked.paths);
    const std::string password = password_for(asked, false);
    // One path that looks wrong decides the exit code, though the loop goes on and prints a
    // verdict for the others.
    bool looks_wrong = false;
    std::vector<aes::passed_over> passed;
    for (const auto& path : asked.paths) {
        const aes::survey surveyed = aes::survey_of(path, password);
        std::string verdict;
        // The two cases with nothing to judge come first; otherwise they could fall through to
        // "the password looks right" with 0 of 0 containers behind it.
        if (surveyed.containers.empty())
            verdict = "no containers";
        else if (surveyed.looking_right + surveyed.looking_wrong == 0)
            verdict = "only empty containers, which tell nothing";
        else if (words::password_looks_wrong(surveyed))
            verdict = looks_text(surveyed) + ": the password looks wrong";
        else
            verdict = looks_text(surveyed) + ": the password looks right";
        std::printf("%s: %s\n", shown(path).c_str(), verdict.c_str());
        looks_wrong = looks_wrong || words::password_looks_wrong(surveyed);
        passed.insert(passed.end(), surveyed.passed.begin(), surveyed.passed.end());
    }
    std::fflush(stdout);
    const int passed_code = tell_passed_over(passed);
    // A wrong-looking password outranks entries passed over: with both, the entries have been
    // listed above and the code is 4.
    return looks_wrong ? exit_code::password_looks_wrong : passed_code;
}

}  // namespace cli
