// pklock-cli as a script and a user at a terminal meet it: the built program, run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

using namespace testing_support;

// The code stays -1 until the child has been waited for. On a terminal both output streams arrive
// on one screen, so run_on_terminal fills only out and leaves err empty.
struct outcome {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs pklock-cli with args in a new session, so that it has no terminal whatever runs the
// tests; stdin_text is its standard input, its output goes to files. meanwhile is called with
// its process id while it runs.
outcome run(const std::vector<std::string>& args, const std::string& stdin_text = "",
            const std::function<void(pid_t)>& meanwhile = {}) {
    const temp_folder io;
    write_file(io / "in", stdin_text);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, (io / "in").c_str(), O_RDONLY, 0);
    // Files rather than pipes: the child can write any amount without waiting for a reader, so run
    // can wait for its exit first and read afterwards without a deadlock.
    posix_spawn_file_actions_addopen(&files, 1, (io / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&files, 2, (io / "err").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<char*> argv{const_cast<char*>(PKLOCK_CLI)};
    // argv holds pointers into the caller's strings, which outlive the spawn. The casts are there
    // because posix_spawn takes pointers to non-const char.
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, PKLOCK_CLI, &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself and need not set errno, so the message is made
    // from its result.
    if (spawned != 0) throw std::runtime_error(std::string("spawn: ") + std::strerror(spawned));
    // Called before waitpid on purpose: even if the child has already ended, its process id stays
    // reserved until it is waited for, so a signal sent from here cannot reach another process.
    if (meanwhile) meanwhile(child);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal is reported as a shell would: SIGTERM, 15, gives 143. A program
    // that exits with 143 by itself looks the same here. The output is read only now, when the
    // child can write no more.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(io / "out"),
            read_file(io / "err")};
}

// Runs pklock-cli on a pseudo-terminal of 100 columns; each answer is typed once the screen
// shows its prompt. Returns the screen's whole text.
outcome run_on_terminal(const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& prompts_answers) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    int terminal = -1;
    // forkpty makes the new terminal the child's controlling terminal and its three standard
    // streams, so prompts, answers and messages all pass through the one descriptor.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    if (child < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (child == 0) {
        std::vector<char*> argv{const_cast<char*>(PKLOCK_CLI)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(PKLOCK_CLI, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which would otherwise run or be written twice.
        _exit(127);
    }
    outcome seen;
    std::size_t answered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // Prompts are matched strictly in order and only at the very end of the screen. "Password:
        // " does not match a screen ending in "Password again: ", so an answer cannot go to the
        // wrong question. If a prompt never comes, nothing more is typed and the loop runs until
        // the program ends or the deadline passes.
        if (answered < prompts_answers.size() &&
            seen.out.ends_with(prompts_answers[answered].first)) {
            const std::string typed = prompts_answers[answered++].second + "\n";
            if (write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
                break;
        }
        pollfd ready{terminal, POLLIN, 0};
        // The one-second limit brings the loop back to the deadline check even when the program is
        // silent. An interrupted poll is simply tried again.
        if (poll(&ready, 1, 1000) <= 0) continue;
        char chunk[4096];
        const ssize_t got = read(terminal, chunk, sizeof chunk);
        if (got <= 0) break;  // EIO: the program has closed the terminal
        // Text is gathered before the next comparison, so a prompt split over two reads still
        // matches.
        seen.out.append(chunk, static_cast<std::size_t>(got));
    }
    // Closed before waiting: after a timeout this hangs up the terminal, which sends SIGHUP to a
    // program still sitting at a prompt, where waiting first could block for good.
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    seen.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return seen;
}

// Lengths off whole blocks, so that every container looks right under its password.
const std::map<std::string, std::string> sample_tree{
    {"a.txt", "hello"},
    {"sub/b.bin", pattern_bytes(70001, 2)},
    {"sub/深/日记.txt", "今天"},
};

// The tree expected after encrypting and decrypting: contents come back with their padding, not at
// their first length. The inner call must be qualified, because this function hides the one for a
// single string.
std::map<std::string, std::string> padded(const std::map<std::string, std::string>& tree) {
    std::map<std::string, std::string> after;
    for (const auto& [name, contents] : tree) after[name] = testing_support::padded(contents);
    return after;
}

// GoogleTest builds a new fixture for each test, so every test starts from its own plain sample
// tree and may change it freely.
class cli_test : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& [name, contents] : sample_tree) write_file(tree / name, contents);
        // The line end is not part of the password. The key files lie beside the tree, not in it,
        // so a run over the tree does not encrypt them.
        write_file(key_file, "right password\n");
        write_file(wrong_key_file, "wrong password\n");
    }

    // Every file under the tree is a container.
    void expect_all_containers() {
        const auto now = tree_of(tree);
        // Encrypting replaces a file by one container, so an equal count together with container
        // names throughout means that no plain file is left and none was lost. ASSERT_EQ leaves
        // only this helper, not the calling test.
        ASSERT_EQ(now.size(), sample_tree.size());
        for (const auto& [name, contents] : now)
            EXPECT_TRUE(is_container_name(stdfs::path(name).filename().string())) << name;
    }

    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order they are declared.
    temp_folder folder{memory_backed_temp()};
    stdfs::path tree = folder / "tree";
    stdfs::path key_file = folder / "key";
    stdfs::path wrong_key_file = folder / "wrong key";
};

TEST_F(cli_test, round_trip_with_each_password_source) {
    struct source {
        const char* name;
        std::vector<std::string> option;
        std::string stdin_text;
    };
    // One password in three forms. The second shows that only the first line counts, the third
    // that a carriage return before the newline is dropped too.
    const std::vector<source> sources{
        {"file", {"--password-file", key_file.string()}, ""},
        {"standard input", {"--password-file", "-"}, "right password\nnext line\n"},
        {"standard input, CRLF, no end", {"--password-file", "-"}, "right password\r\n"},
    };
    for (const auto& from : sources) {
        SCOPED_TRACE(from.name);
        // Puts the options of the current source between the command and the path, so encrypting
        // and decrypting get the password in the same way.
        auto args = [&](const char* command) {
            std::vector<std::string> all{command};
            all.insert(all.end(), from.option.begin(), from.option.end());
            all.push_back(tree.string());
            return all;
        };
        const outcome encrypted = run(args("encrypt"), from.stdin_text);
        EXPECT_EQ(encrypted.code, 0) << encrypted.err;
        expect_all_containers();
        // The key the file holds, whatever the source: the other sources open what it locked.
        const outcome checked = run({"check", "--password-file", key_file.string(), tree.string()});
        EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
        EXPECT_NE(checked.out.find("3 of 3 containers look right"), std::string::npos)
            << checked.out;

        const outcome decrypted = run(args("decrypt"), from.stdin_text);
        EXPECT_EQ(decrypted.code, 0) << decrypted.err;
        EXPECT_EQ(tree_of(tree), padded(sample_tree));
        // Not a terminal: a successful run says nothing at all.
        EXPECT_EQ(encrypted.out + encrypted.err + decrypted.out + decrypted.err, "");
        // Decryption left lengths of whole blocks. Writing the samples again gives the next source
        // the off-block lengths that the check of all three containers relies on.
        for (const auto& [name, contents] : sample_tree) write_file(tree / name, contents);
    }
}

TEST_F(cli_test, list_shows_each_container_its_size_and_stored_name) {
    write_file(tree / "odd\x1b[2Jname", "x");        // a stored name must not drive the terminal
    write_file(tree / "r\xed\xffsum\xe9.txt", "y");  // no UTF-8: shown as its own bytes
    ASSERT_EQ(run({"encrypt", "--password-file", key_file.string(), tree.string()}).code, 0);

    const outcome listed = run({"list", tree.string()});
    EXPECT_EQ(listed.code, 0) << listed.err;
    std::map<std::string, std::uint64_t> stored;  // stored name -> container size
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        // A line is the container's path, its size and the stored name, parted by tabs.
        const auto first_tab = line.find('\t'), second_tab = line.find('\t', first_tab + 1);
        // Covers a missing first tab as well: npos + 1 wraps to 0, so the second search starts
        // over and finds nothing either.
        ASSERT_NE(second_tab, std::string::npos) << line;
        const stdfs::path container = line.substr(0, first_tab);
        EXPECT_TRUE(is_container_name(container.filename().string())) << line;
        // std::stoull stops at the tab after the digits, so the field need not be cut out.
        const std::uint64_t size = std::stoull(line.substr(first_tab + 1));
        EXPECT_EQ(size, stdfs::file_size(container)) << line;
        stored[line.substr(second_tab + 1)] = size;
    }
    // Three sample files and the two added above. Equal stored names would fall together in the
    // map, so five also means five different names.
    EXPECT_EQ(stored.size(), 5u) << listed.out;
    EXPECT_TRUE(stored.count("日记.txt") && stored.count("b.bin")) << listed.out;
    // The escape byte is printed as the four characters \x1b, while the name that is not UTF-8
    // comes through byte for byte.
    EXPECT_TRUE(stored.count("odd\\x1b[2Jname")) << listed.out;
    EXPECT_TRUE(stored.count("r\xed\xffsum\xe9.txt")) << listed.out;
    // A container is larger than the 70001 bytes it was made from. A missing name would read as 0
    // here and fail too.
    EXPECT_GT(stored["b.bin"], 70001u);
}

TEST_F(cli_test, a_wrong_password_is_refused_unless_forced) {
    ASSERT_EQ(run({"encrypt", "--password-file", key_file.string(), tree.string()}).code, 0);
    // Kept to show that the refused decryption left names and contents exactly as they were.
    const auto locked = tree_of(tree);

    const outcome checked =
        run({"check", "--password-file", wrong_key_file.string(), tree.string()});
    EXPECT_EQ(checked.code, 4);
    EXPECT_NE(checked.out.find("0 of 3 containers look right: the password looks wrong"),
              std::string::npos)
        << checked.out;

    const outcome refused =
        run({"decrypt", "--password-file", wrong_key_file.string(), tree.string()});
    EXPECT_EQ(refused.code, 4);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(tree_of(tree), locked) << "nothing may change";

    const outcome forced =
        run({"decrypt", "--force", "--password-file", wrong_key_file.string(), tree.string()});
    // Code 0 says that the run finished, not that the contents make sense: with --force the wrong
    // password yields as many files as before, filled with garbage.
    EXPECT_EQ(forced.code, 0) << forced.err;
    const auto garbage = tree_of(tree);
    EXPECT_EQ(garbage.size(), sample_tree.size());
    EXPECT_NE(garbage, padded(sample_tree));
}

// Code 2 stands for a command line that cannot be carried out as given, including a password that
// can be asked for nowhere, and 1 for a run that fails. Other tests here cover 3 for entries
// passed over, 4 for a password that looks wrong and 5 for containers met while encrypting.
TEST_F(cli_test, exit_codes_and_what_they_say) {
    const std::string key = key_file.string(), path = tree.string();
    write_file(folder / "empty key", "");
    // One byte over the bound of 32, the newline not counted.
    write_file(folder / "long key", std::string(33, 'k') + "\n");
    write_file(folder / "latin-1 key", "caf\xe9\n");
    // The length is given because a string built from the bare literal would end at the NUL and
    // hold only "a".
    write_file(folder / "nul key", std::string("a\0b\n", 4));
    struct case_ {
        std::vector<std::string> args;
        int code;
        std::string says;  // on standard error, or on standard output for help
    };
    const std::vector<case_> cases{
        {{}, 2, "A subcommand is required"},
        {{"shred", path}, 2, ""},
        {{"encrypt"}, 2, "PATH is required"},
        // No way to give the password itself.
        {{"encrypt", "--password", "secret", path}, 2, "--password"},
        {{"encrypt", path}, 2, "no terminal to ask the password on"},
        {{"encrypt", "--password-file", (folder / "none").string(), path},
         1,
         "cannot open the password file"},
        {{"encrypt", "--password-file", (folder / "empty key").string(), path},
         1,
         "the password is empty"},
        {{"encrypt", "--password-file", (folder / "long key").string(), path},
         1,
         "longer than 32 bytes"},
        {{"encrypt", "--password-file", (folder / "latin-1 key").string(), path},
         1,
         "the password is not UTF-8"},
        {{"encrypt", "--password-file", (folder / "nul key").string(), path},
         1,
         "the password holds a NUL byte"},
        {{"check", "--help"}, 0, "signature"},
        {{"encrypt", "--password-file", key, path, (folder / "typo").string()},
         1,
         "typo': there is no file or folder there; nothing was changed"},
        {{"decrypt", "--force", "--password-file", key, (tree / "a.txt").string()},
         1,
         "not an encrypted file"},
        {{"--help"}, 0, "Exit status:"},
        {{"decrypt", "--help"}, 0, "--force"},
    };
    // The cases share one tree, so the comparison after each also guards the next. In the case
    // with the mistyped path the good path comes first and is still untouched: paths are checked
    // before any file is changed.
    for (const auto& expected : cases) {
        std::string command;
        for (const auto& arg : expected.args) command += arg + " ";
        SCOPED_TRACE(command);
        const outcome got = run(expected.args);
        EXPECT_EQ(got.code, expected.code) << got.err;
        // Both streams are searched, since help goes to standard output and errors to standard
        // error. An empty text is found in anything, so such a case checks the code alone.
        EXPECT_NE((got.err + got.out).find(expected.says), std::string::npos) << got.err << got.out;
        EXPECT_EQ(tree_of(tree), sample_tree) << "nothing may change";
    }
}

TEST_F(cli_test, failure_names_the_file_and_says_what_was_done) {
    const std::string key = key_file.string();
    // A plain file named on the command line is a failure, code 1, whereas unsuitable files met
    // inside a folder are passed over with code 3. It comes first so that the second path is left
    // unstarted and must be reported as such.
    const outcome failed = run({"decrypt", "--force", "--password-file", key,
                                (tree / "a.txt").string(), (tree / "sub").string()});
    EXPECT_EQ(failed.code, 1);
    EXPECT_NE(failed.err.find("file:   " + (tree / "a.txt").string()), std::string::npos)
        << failed.err;
    EXPECT_NE(failed.err.find("0 files were decrypted before"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("not started: '" + (tree / "sub").string() + "'"), std::string::npos)
        << failed.err;
}

TEST_F(cli_test, entries_passed_over_are_listed_with_their_own_exit_code) {
    // A link may be made before its target exists. By the time of the run it leads to a real
    // folder, so following it would reach kept.txt.
    stdfs::create_directory_symlink(folder / "elsewhere", tree / "link");
    stdfs::create_directories(folder / "elsewhere");
    write_file(folder / "elsewhere" / "kept.txt", "kept");

    const outcome encrypted = run({"encrypt", "--password-file", key_file.string(), tree.string()});
    // The run finished, but 3 instead of 0 lets a script notice that something was left out.
    EXPECT_EQ(encrypted.code, 3) << encrypted.err;
    EXPECT_NE(encrypted.err.find((tree / "link").string() + ": a link to a folder, not followed"),
              std::string::npos)
        << encrypted.err;
    EXPECT_EQ(read_file(folder / "elsewhere" / "kept.txt"), "kept");
}

// A file named like a container that is not one, or a damaged one, is named by every command
// that takes containers, and the real containers beside it are restored all the same.
TEST_F(cli_test, files_named_like_containers_that_are_not_are_named_and_passed_over) {
    const std::string key = key_file.string();
    ASSERT_EQ(run({"encrypt", "--password-file", key, tree.string()}).code, 0);
    const stdfs::path napkin = tree / "napkin design.docx", cut = tree / "sub" / "cut.pk";
    write_file(napkin, std::string("PK\x03\x04", 4) + pattern_bytes(300));
    // Chosen before cut.pk is written, so the damaged copy cannot be picked as its own source.
    const auto some_container = *names_in(tree / "sub").begin();
    // The first 60 bytes of a real container: its beginning is genuine and the rest is gone.
    write_file(cut, read_file(tree / "sub" / some_container).substr(0, 60));
    const std::string napkin_bytes = read_file(napkin), cut_bytes = read_file(cut);

    struct case_ {
        std::vector<std::string> args;
        int code;
    };
    const std::vector<case_> cases{
        {{"list", tree.string()}, 3},
        {{"check", "--password-file", key, tree.string()}, 3},
        {{"decrypt", "--password-file", key, tree.string()}, 3},  // last: it restores
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.args.front());
        const outcome got = run(c.args);
        EXPECT_EQ(got.code, c.code) << got.err;
        for (const stdfs::path& odd : {napkin, cut})
            EXPECT_NE(got.err.find(odd.string() + ": not a container, or damaged"),
                      std::string::npos)
                << got.err;
        // Compared after each command, so the one that touched an odd file would be named by the
        // trace.
        EXPECT_EQ(read_file(napkin), napkin_bytes);
        EXPECT_EQ(read_file(cut), cut_bytes);
    }
    // The two odd files stay beside the restored ones, under their own names and with their own
    // bytes.
    auto restored = padded(sample_tree);
    restored["napkin design.docx"] = napkin_bytes;
    restored["sub/cut.pk"] = cut_bytes;
    EXPECT_EQ(tree_of(tree), restored);
}

// An encryption stopped part-way left containers among the files: encrypting again changes
// nothing unless told what to do with them.
TEST_F(cli_test, encrypting_where_containers_are_asks_what_to_do_with_them) {
    const std::string key = key_file.string();
    struct case_ {
        std::vector<std::string> flags;
        int code;
        std::string says;
        // How many containers one decryption leaves. With --again the container of a.txt is
        // encrypted a second time, and one decryption takes off only the outer layer, leaving 1.
        // With --skip-containers each file has a single layer, leaving 0. Cases that exit with an
        // error never read it.
        std::size_t containers_after_one_decryption;
    };
    const std::vector<case_> cases{
        {{}, 5, "--skip-containers", 0},
        {{"--skip-containers"}, 0, "", 0},
        {{"--again"}, 0, "", 1},
        {{"--skip-containers", "--again"}, 2, "excludes", 0},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.flags.empty() ? "no flag" : c.flags.back());
        // Each case needs the same half-done state, so the tree is rebuilt: a.txt becomes a
        // container and the other two files stay plain.
        stdfs::remove_all(tree);
        for (const auto& [name, contents] : sample_tree) write_file(tree / name, contents);
        ASSERT_EQ(run({"encrypt", "--password-file", key, (tree / "a.txt").string()}).code, 0);
        const auto before = tree_of(tree);

        std::vector<std::string> args{"encrypt", "--password-file", key};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back(tree.string());
        const outcome got = run(args);
        EXPECT_EQ(got.code, c.code) << got.err;
        EXPECT_NE(got.err.find(c.says), std::string::npos) << got.err;
        if (c.code != 0) {
            EXPECT_EQ(tree_of(tree), before) << "nothing may change";
            // A refused run has nothing to decrypt, so the count below applies only to runs that
            // succeeded.
            continue;
        }
        EXPECT_EQ(run({"decrypt", "--password-file", key, tree.string()}).code, 0);
        std::size_t containers = 0;
        for (const auto& [name, contents] : tree_of(tree))
            containers += is_container_name(stdfs::path(name).filename().string());
        EXPECT_EQ(containers, c.containers_after_one_decryption);
    }
}

TEST_F(cli_test, a_signal_stops_the_run_between_files_leaving_no_temporary_file) {
    // Enough files that the run is still going when the first container appears.
    for (int k = 0; k < 2000; ++k) write_file(tree / "many" / std::to_string(k), "x");
    // The callback watches the folder and sends the signal as soon as one container shows, which
    // proves that the run is under way. If none shows within 30 seconds no signal is sent, the run
    // ends by itself and the exit code check fails.
    const outcome stopped =
        run({"encrypt", "--password-file", key_file.string(), tree.string()}, "", [&](pid_t child) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < deadline) {
                for (const auto& entry : stdfs::directory_iterator(tree / "many"))
                    if (is_container_name(entry.path().filename().string())) {
                        kill(child, SIGTERM);
                        return;
                    }
                // A millisecond between looks keeps the watcher from spinning, yet is short beside
                // the work on 2000 files.
                usleep(1000);
            }
        });
    EXPECT_EQ(stopped.code, 128 + SIGTERM) << stopped.err;
    EXPECT_NE(stopped.err.find("pklock-cli: stopped: "), std::string::npos) << stopped.err;
    std::size_t containers = 0, left = 0;
    for (const auto& [name, contents] : tree_of(tree)) {
        // Temporary files carry ".aes-" in their names, so one left by the interrupted file would
        // be found here.
        EXPECT_EQ(name.find(".aes-"), std::string::npos) << "left behind: " << name;
        // The conditional yields one of the two counters itself, not a copy, so the increment
        // lands in the right one.
        ++(is_container_name(stdfs::path(name).filename().string()) ? containers : left);
    }
    EXPECT_GT(containers, 0u);
    EXPECT_GT(left, 0u) << "the run was not stopped";
    // Together with the two checks above: some files are done, some are not, and the sum of 2003
    // shows that none was lost or is there both plain and encrypted.
    EXPECT_EQ(containers + left, 2000 + sample_tree.size());
}

TEST_F(cli_test, at_a_terminal_the_password_is_asked_twice_unseen_and_progress_shows) {
    const outcome typed =
        run_on_terminal({"encrypt", tree.string()},
                        {{"Password: ", "right password"}, {"Password again: ", "right password"}});
    EXPECT_EQ(typed.code, 0) << typed.out;
    // The screen would hold whatever the terminal echoed, so the missing password shows that echo
    // was off at both prompts. The 68 KiB below come from 5 + 70001 + 6 bytes, 70012 in all, or
    // 68.4 KiB.
    EXPECT_EQ(typed.out.find("right password"), std::string::npos) << "echoed: " << typed.out;
    // What is at stake shows before the second answer: a parent folder picked by mistake shows.
    EXPECT_NE(typed.out.find("About to encrypt 'tree' in " + folder.path().string() +
                             ": 3 files, 68 KiB.\r\nPassword again: "),
              std::string::npos)
        << typed.out;
    // Progress and the closing line belong to a terminal: the same success with output to files
    // prints nothing, as the round trip test checks.
    EXPECT_NE(typed.out.find("Encrypting "), std::string::npos) << typed.out;
    EXPECT_NE(typed.out.find("Done: encrypted 3 files"), std::string::npos) << typed.out;
    expect_all_containers();

    // Only one prompt is answered, as decrypting does not ask for the password again. A second
    // question would leave the run waiting until the deadline.
    const outcome quiet =
        run_on_terminal({"decrypt", "--quiet", tree.string()}, {{"Password: ", "right password"}});
    EXPECT_EQ(quiet.code, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("Decrypting"), std::string::npos) << quiet.out;
    EXPECT_EQ(tree_of(tree), padded(sample_tree));

    // Starts from the plain tree the decryption just left, so the last comparison shows that
    // differing answers stop the run before any file is touched.
    const outcome differ = run_on_terminal({"encrypt", tree.string()},
                                           {{"Password: ", "one"}, {"Password again: ", "other"}});
    EXPECT_EQ(differ.code, 1);
    EXPECT_NE(differ.out.find("the two passwords differ; nothing was changed"), std::string::npos)
        << differ.out;
    EXPECT_EQ(tree_of(tree), padded(sample_tree));
}

}  // namespace
