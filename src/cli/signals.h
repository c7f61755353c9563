// Ctrl-C and friends: a run stops between two chunks, leaving the file in hand as it was.
#pragma once

#include <csignal>

namespace cli {

// While one lives, SIGINT, SIGTERM and SIGHUP are only noted: a run asks stopped() between
// chunks, and a blocked read (the password prompt) returns with EINTR. Outside, they end the
// program as usual: surveys change nothing and need no care.
class stop_signals_noted {
  public:
    stop_signals_noted();
    ~stop_signals_noted();
    stop_signals_noted(const stop_signals_noted&) = delete;
    stop_signals_noted& operator=(const stop_signals_noted&) = delete;

  private:
    struct sigaction before_[3];
};

// The signal that asked to stop, or 0.
int stopped();

}  // namespace cli
