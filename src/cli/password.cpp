#include "password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "exit.h"
#include "signals.h"

namespace cli {
namespace {

class descriptor {
  public:
    explicit descriptor(int fd) : fd_(fd) {}
    ~descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Echo off on the terminal for as long as it lives; the newline still shows.
class echo_off {
  public:
    explicit echo_off(int tty) : tty_(tty) {
        if (::tcgetattr(tty_, &before_) != 0) return;
        termios quiet = before_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        restore_ = ::tcsetattr(tty_, TCSAFLUSH, &quiet) == 0;
    }
    ~echo_off() {
        if (restore_) ::tcsetattr(tty_, TCSAFLUSH, &before_);
    }
    echo_off(const echo_off&) = delete;
    echo_off& operator=(const echo_off&) = delete;

  private:
    int tty_;
    termios before_{};
    bool restore_ = false;
};

// A password has at most 32 bytes; a line much longer is refused as too long all the same.
constexpr std::size_t longest_line = 4096;

struct line_read {
    std::string text;
    bool interrupted = false;
    int error = 0;  // errno of a failed read
};

// Reads up to the first newline, one byte at a time so that nothing after it is taken.
line_read read_line(int fd) {
    line_read line;
    char c;
    while (line.text.size() <= longest_line) {
        const ssize_t got = ::read(fd, &c, 1);
        if (got == 0 || (got == 1 && c == '\n')) break;
        if (got == 1) {
            line.text += c;
        } else if (errno != EINTR) {
            line.error = errno;
            break;
        } else if (stopped()) {
            line.interrupted = true;
            break;
        }
    }
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    return line;
}

// A prompt that did not show is no reason to stop: the answer is read all the same.
void say(int tty, const char* text) {
    [[maybe_unused]] const ssize_t written = ::write(tty, text, std::strlen(text));
}

std::string ask(int tty, const char* prompt) {
    std::optional<line_read> line;
    {
        const echo_off hidden(tty);
        say(tty, prompt);
        line = read_line(tty);
    }
    if (line->interrupted) {
        say(tty, "\n");
        throw stop(stopped_by_signal + stopped(), "stopped before anything was changed");
    }
    if (line->error)
        throw stop(failure, std::string("cannot read the password from the terminal: ") +
                                std::strerror(line->error));
    return line->text;
}

}  // namespace

std::string password_from_file(const std::string& name) {
    const bool standard_input = name == "-";
    const descriptor file(standard_input ? -1 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!standard_input && file.get() < 0)
        throw stop(failure, "cannot open the password file " + name + ": " + std::strerror(errno));
    const line_read line = read_line(standard_input ? STDIN_FILENO : file.get());
    if (line.error)
        throw stop(failure, "cannot read the password from " +
                                (standard_input ? std::string("standard input") : name) + ": " +
                                std::strerror(line.error));
    return line.text;
}

std::string password_from_terminal(bool confirm, const std::string& at_stake) {
    const descriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (tty.get() < 0)
        throw stop(usage,
                   "no terminal to ask the password on: give it with --password-file FILE "
                   "(or - for standard input)");
    const stop_signals_noted noted;
    std::string password = ask(tty.get(), "Password: ");
    // Shown only now: before the second answer a mistaken target can still be given up.
    if (confirm) say(tty.get(), at_stake.c_str());
    if (confirm && ask(tty.get(), "Password again: ") != password)
        throw stop(failure, "the two passwords differ; nothing was changed");
    return password;
}

}  // namespace cli
