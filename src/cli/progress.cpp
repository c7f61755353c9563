/*
 * Turns a run's callbacks into one progress line on standard error. Each callback updates the base
 * tally first and only then asks draw for a repaint, so the line counts what was just reported.
 * draw limits its own rate, and clear_line wipes a line only when one has been drawn.
 */
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "signals.h"

namespace cli {
namespace {

constexpr auto redraw_every = std::chrono::milliseconds(200);

std::size_t terminal_width() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

run_watch::run_watch(std::string verb_ing, amount expected, bool show)
    : verb_ing_(std::move(verb_ing)), expected_(expected), show_(show) {
    draw(true);
}

void run_watch::file_started(const std::filesystem::path& file) {
    run_tally::file_started(file);
    draw(false);
}

void run_watch::bytes_done(std::uint64_t done, std::uint64_t size) {
    run_tally::bytes_done(done, size);
    draw(false);
}

void run_watch::file_finished(const std::filesystem::path& file) {
    run_tally::file_finished(file);
    draw(false);
}

amount run_watch::done() const {
    const state now = this->now();
    return {now.files_done, now.bytes_done};
}

bool run_watch::stop_requested() { return stopped() != 0; }

std::chrono::steady_clock::duration run_watch::elapsed() const {
    return std::chrono::steady_clock::now() - start_;
}

void run_watch::draw(bool whatever_the_time) {
    if (!show_) return;
    const auto now = std::chrono::steady_clock::now();
    // Measured from the last drawing, not the last call: calls 50 and 150 ms after it return here,
    // one at 200 ms draws.
    if (!whatever_the_time && now - drawn_ < redraw_every) return;
    drawn_ = now;
    std::string line = progress_text(verb_ing_, done(), expected_, now - start_);
    // One line, never wrapped: a wrapped line could not be redrawn in place. The text is ASCII.
    const std::size_t width = terminal_width();
    // One column stays free: at width 80, a text of 80 or more is cut to 79. terminal_width gives
    // at least 1, so the subtraction can't wrap.
    if (line.size() >= width) line.resize(width - 1);
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    line_shown_ = true;
}

void run_watch::clear_line() {
    if (!line_shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    line_shown_ = false;
}

}  // namespace cli
