#include "signals.h"

namespace cli {
namespace {

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void note(int signal_number) { stop_signal = signal_number; }

constexpr int noted_signals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

stop_signals_noted::stop_signals_noted() {
    struct sigaction noting {};
    noting.sa_handler = note;
    sigemptyset(&noting.sa_mask);
    noting.sa_flags = 0;  // no SA_RESTART: a read waiting on the terminal must come back
    for (int k = 0; k < 3; ++k) sigaction(noted_signals[k], &noting, &before_[k]);
}

stop_signals_noted::~stop_signals_noted() {
    for (int k = 0; k < 3; ++k) sigaction(noted_signals[k], &before_[k], nullptr);
}

int stopped() { return stop_signal; }

}  // namespace cli
