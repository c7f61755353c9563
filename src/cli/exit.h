// The program's exit codes (the man page and --help list them) and the failure that carries one.
#pragma once

#include <stdexcept>
#include <string>

namespace cli {

enum exit_code : int {
    success = 0,
    failure = 1,               // a run failed, or nothing could start; the message says why
    usage = 2,                 // the command line is wrong
    passed_over = 3,           // done, but entries were left alone (they are listed)
    password_looks_wrong = 4,  // decrypt refused, or check found the password looks wrong
    holds_containers = 5,      // encrypt refused: containers among the files, and no choice given
    stopped_by_signal = 128,   // plus the signal's number, as shells report it
};

// Ends the program before or between runs, with its code and what to tell the user.
class stop : public std::runtime_error {
  public:
    stop(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const noexcept { return code_; }

  private:
    int code_;
};

}  // namespace cli
