// A file descriptor closed when it goes out of scope, and the harness's failure with the path
// and the system's reason.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

namespace bench {

namespace stdfs = std::filesystem;

[[noreturn]] inline void fail(const std::string& what, const stdfs::path& p, int errnum = errno) {
    throw std::runtime_error(what + " " + p.string() + ": " + std::strerror(errnum));
}

class fd_handle {
  public:
    fd_handle(const stdfs::path& p, int flags, const char* what)
        : fd_(::open(p.c_str(), flags, 0666)) {
        if (fd_ < 0) fail(what, p);
    }
    ~fd_handle() {
        if (fd_ >= 0) ::close(fd_);
    }
    fd_handle(const fd_handle&) = delete;
    fd_handle& operator=(const fd_handle&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace bench
