/*
 * Runs a step in a forked child and measures it from both sides. The child times the step with the
 * steady clock and sends one short text back through a pipe. The parent reads that text to its
 * end, collects the child with wait4 and takes CPU time and peak memory from the rusage it fills
 * in. The prefixes "ok " and "fail " are the protocol between run_step and in_child, so they must
 * change together.
 */
#include "child.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace bench {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

class pipe_pair {
  public:
    pipe_pair() {
        if (::pipe(ends_) != 0) fail("pipe");
    }
    ~pipe_pair() {
        close_read();
        close_write();
    }
    pipe_pair(const pipe_pair&) = delete;
    pipe_pair& operator=(const pipe_pair&) = delete;
    int read_end() const { return ends_[0]; }
    int write_end() const { return ends_[1]; }
    void close_read() { close(0); }
    void close_write() { close(1); }

  private:
    void close(int k) {
        // Marking the end as -1 lets the destructor follow an explicit close without closing a
        // number the system may have handed out again.
        if (ends_[k] >= 0) ::close(ends_[k]);
        ends_[k] = -1;
    }
    int ends_[2] = {-1, -1};
};

void write_all(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put <= 0) return;  // the parent reports a missing answer
        done += static_cast<std::size_t>(put);
    }
}

std::string read_all(int fd) {
    std::string text;
    char chunk[512];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A signal doesn't end the answer. End of file and other errors return what has arrived,
        // and in_child judges it.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

double seconds_of(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// The child's side: the answer is "ok SECONDS" or "fail MESSAGE".
[[noreturn]] void run_step(const std::function<void()>& step, int answer) {
    std::string reply;
    int status = 0;
    try {
        const auto start = std::chrono::steady_clock::now();
        step();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        char text[64];
        std::snprintf(text, sizeof text, "ok %.9f", took.count());
        reply = text;
    } catch (const std::exception& failure) {
        reply = std::string("fail ") + failure.what();
        status = 1;
    }
    write_all(answer, reply);
    // _exit skips stdio's own flush, so buffered output of the step would be lost without this
    // one.
    std::fflush(nullptr);
    ::_exit(status);  // no destructors of the parent's objects in the child
}

}  // namespace

sample in_child(const std::function<void()>& step) {
    pipe_pair channel;
    std::fflush(nullptr);  // else the child would print the parent's buffered output again
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        channel.close_read();
        run_step(step, channel.write_end());
    }
    // While the parent holds a write end, read_all would never see the end of the pipe. Reading
    // comes before wait4, since a child blocked on a full pipe would never exit.
    channel.close_write();
    const std::string reply = read_all(channel.read_end());
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) fail("wait4");
    // Tested before the status: a failed step also exits with 1, and its own message says more.
    if (reply.rfind("fail ", 0) == 0) throw std::runtime_error(reply.substr(5));
    if (reply.rfind("ok ", 0) != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the measured child ended without an answer (status " +
                                 std::to_string(status) + ")");
    sample measured;
    measured.seconds = std::stod(reply.substr(3));
    measured.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    measured.peak_kib = usage.ru_maxrss;
    return measured;
}

}  // namespace bench
