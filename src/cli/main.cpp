// pklock-cli: the engine's runs from a terminal or a script.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "aes.h"
#include "commands.h"
#include "exit.h"
#include "texts.h"

namespace {

// CLI11 does not wrap: descriptions are kept short and the footers are wrapped by hand.
constexpr const char* footer =
    "The password is 1 to 32 bytes of UTF-8 without NUL; other bytes are refused. It is\n"
    "asked on the terminal without echo (twice for encrypt), or read from the first line\n"
    "of --password-file FILE (- reads standard input). It is never taken as an argument:\n"
    "every user of the machine can see a program's arguments.\n"
    "\n"
    "Exit status:\n"
    "  0      done\n"
    "  1      failed: a run stopped at a file (named, with the step and the system's\n"
    "         reason; files done before stay done, the rest are as they were), or\n"
    "         nothing could start\n"
    "  2      the command line is wrong, or there is no terminal to ask the password on\n"
    "  3      done, but entries were passed over (links to folders, FIFOs, devices,\n"
    "         folders that could not be listed, files named like containers that are\n"
    "         not ones, are damaged or may not be read); they are listed on standard\n"
    "         error\n"
    "  4      the password looks wrong: decrypt refused and changed nothing, or check\n"
    "         said so\n"
    "  5      encrypt changed nothing: some files are containers already, and neither\n"
    "         --skip-containers nor --again was given\n"
    "  128+N  stopped by signal N (130 for Ctrl-C); the file in hand is as it was\n"
    "\n"
    "Run pklock-cli COMMAND --help for a command's options; man pklock-cli for more.";

// CLI11 keeps a reference to asked.password_file and writes to it during the parse, so the request
// must live until then. Without the option the string stays empty, which sends password_for to the
// terminal.
void add_password_file(CLI::App& command, cli::request& asked) {
    command
        .add_option("--password-file", asked.password_file,
                    "Read the password from FILE's first line (- reads stdin)")
        ->option_text("FILE");
}

// Given to encrypt and decrypt only, as list and check draw no progress line.
void add_quiet(CLI::App& command, cli::request& asked) {
    command.add_flag("-q,--quiet", asked.quiet, "No progress line on the terminal");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Encrypts files and folders in place under a password, and restores them.",
                 "pklock-cli");
    app.set_version_flag("--version", PKLOCK_VERSION);
    // Exactly one command must be named. The code below relies on it: the commands share one
    // request and one list of paths, and the final return takes check for granted once the other
    // three are ruled out.
    app.require_subcommand(1);
    app.footer(footer);

    // Options and callbacks below hold references to these two objects, so both are declared ahead
    // of them and outlive app.parse.
    cli::request asked;
    std::vector<std::string> paths;
    // A name without dashes makes a positional argument, and all four commands fill the same
    // vector. required() turns an empty list into a usage error; without it a command would loop
    // over nothing and could report success.
    const auto add_paths = [&](CLI::App& command) {
        command.add_option("PATH", paths, "Files or folders, taken in turn")
            ->required()
            ->type_name("");
    };

    CLI::App* encrypt = app.add_subcommand("encrypt", "Encrypt files in place into .pk containers");
    add_paths(*encrypt);
    add_password_file(*encrypt, asked);
    add_quiet(*encrypt, asked);
    // The pointer is kept so that --again can name this flag as its opposite. When neither is
    // given, asked.containers keeps its default, refuse, and encrypt stops if it finds containers.
    CLI::Option* skip = encrypt->add_flag_callback(
        "--skip-containers", [&] { asked.containers = cli::request::on_containers::skip; },
        "Leave files that are containers already as they are");
    // Both flags write the same field, so without excludes the callback that ran last would decide
    // in silence. Given together they are a parse error, and the exit status is 2.
    encrypt
        ->add_flag_callback(
            "--again", [&] { asked.containers = cli::request::on_containers::again; },
            "Encrypt containers a second time too")
        ->excludes(skip);
    encrypt->footer(
        "Each file becomes a container named by eight random letters and .pk, and the file\n"
        "is deleted. When some files are containers already (an encryption stopped\n"
        "part-way, say), nothing is changed and the exit status is 5, unless\n"
        "--skip-containers leaves them as they are and encrypts the rest, or --again\n"
        "encrypts them too (they then need two decryptions). The password is asked twice.");

    CLI::App* decrypt = app.add_subcommand("decrypt", "Restore files from their containers");
    add_paths(*decrypt);
    add_password_file(*decrypt, asked);
    add_quiet(*decrypt, asked);
    // Lifts the refusal only: the password must still pass the checks in password_for.
    decrypt->add_flag("--force", asked.force, "Decrypt even if the password looks wrong");
    decrypt->footer(
        "Restores the file each container holds beside it, then deletes the container; in\n"
        "a folder, files whose names contain \"pk\"; of those, one that is no container, a\n"
        "damaged one, one that may not be read or one whose stored name is refused is\n"
        "passed over and listed (named alone, it fails). When the password looks wrong for a\n"
        "path's containers (see check), nothing is changed and the exit status is 4: a\n"
        "wrong password would turn every file into garbage. A script can't be asked, so\n"
        "--force is the only way to decrypt all the same.");

    // Takes neither a password option nor --quiet: the survey behind it runs without a password.
    CLI::App* list = app.add_subcommand("list", "Show containers and the names they hold");
    add_paths(*list);
    list->footer(
        "One container a line: its path, its size in bytes and the file name it holds,\n"
        "separated by tabs. Files decrypt would pass over are listed on standard error\n"
        "and make the exit status 3. Needs no password.");

    // Has no --force, since it changes nothing and there is nothing to override; a wrong-looking
    // password shows in the verdict and the exit status.
    CLI::App* check = app.add_subcommand("check", "Tell whether a password looks right");
    add_paths(*check);
    add_password_file(*check, asked);
    check->footer(
        "Deciphers the first and the last 16-byte block of each container under the\n"
        "password, reading nothing else and changing nothing. A container looks right when\n"
        "its last block ends in the spaces that padded it, or its first block is text, holds\n"
        "the zero bytes of a binary format's head, or starts with the signature of the\n"
        "format its stored name's extension tells (jpg, png, pdf, zip, mp4, mp3 ...); under a\n"
        "wrong password about one in 250 does. The password looks wrong for a path when\n"
        "fewer than half of its containers look right (empty ones tell nothing), as decrypt\n"
        "decides before it changes anything. The exit status is 4 when it looks wrong for\n"
        "any of the paths, else 3 when files named like containers are not ones.");

    try {
        // CLI11 reports --help and --version by throwing as well. app.exit prints the text that
        // belongs to the exception and returns 0 for those two; its various error numbers are all
        // replaced by usage, the status the footer lists.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& wrong) {
        // Help and --version end in success; anything else is a usage error.
        return app.exit(wrong) == 0 ? cli::success : cli::usage;
    }
    // The arguments are bound as plain strings and become paths only after a successful parse.
    // Their order is kept, and it is the order in which the run takes them.
    asked.paths.assign(paths.begin(), paths.end());

    // Used only when a survey fails: encrypt and decrypt are named as such, while list and check
    // share "read" because reading is all they do.
    const char* verb = encrypt->parsed() ? "encrypt" : decrypt->parsed() ? "decrypt" : "read";
    // The order of the handlers matters: cli::stop derives from std::runtime_error, so a
    // std::exception handler placed first would catch it and lose its exit code.
    try {
        if (encrypt->parsed()) return cli::encrypt(asked);
        if (decrypt->parsed()) return cli::decrypt(asked);
        if (list->parsed()) return cli::list(asked);
        return cli::check(asked);
    } catch (const cli::stop& early) {
        // Refusals carry their own wording on whether anything was changed, so nothing is added to
        // the message.
        std::fprintf(stderr, "pklock-cli: %s\n", early.what());
        return early.code();
    } catch (const aes::error& failed) {
        // A survey failed before any run began: nothing was changed.
        std::fprintf(stderr, "pklock-cli: %s\nnothing was changed\n",
                     cli::failure_text(verb, failed, {}).c_str());
        return cli::failure;
    } catch (const std::exception& failed) {
        // This can come from the middle of a run, since run_each catches aes::error alone;
        // std::bad_alloc is one example. So the message does not say that nothing was changed.
        std::fprintf(stderr, "pklock-cli: %s\n", failed.what());
        return cli::failure;
    }
}
