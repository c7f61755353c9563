#include "runs.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "aes.h"
#include "decisions.h"
#include "dialogs.h"
#include "guarded_run.h"
#include "ids.h"
#include "tally.h"
#include "text.h"
#include "texts.h"

namespace win {
namespace {

namespace fs = std::filesystem;

struct handle_closer {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using unique_handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, handle_closer>;

// The run going, for the window's close to reach.
words::guarded_run* going = nullptr;

// A run's progress shows only when it lasts longer than this.
constexpr ULONGLONG quiet_ms = 500;
constexpr DWORD refresh_ms = 100;

// The owner's controls take no input while a run goes; the owner itself stays enabled, so that
// closing it can ask whether to stop.
void controls_enabled(HWND owner, bool on) {
    for (HWND child = GetWindow(owner, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        EnableWindow(child, on);
}

std::string home_folder() {
    wchar_t home[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", home, MAX_PATH);
    return length > 0 && length < MAX_PATH ? to_utf8(home).value_or("") : "";
}

notice_kind kind_of(words::tone shown) {
    switch (shown) {
        case words::tone::information:
        case words::tone::question:
            return notice_kind::information;
        case words::tone::warning:
            return notice_kind::warning;
        case words::tone::error:
            break;
    }
    return notice_kind::error;
}

class window_face : public words::face {
  public:
    window_face(HWND owner, HWND path_field, const std::wstring& password)
        : owner_(owner), path_field_(path_field), password_(password) {}

    // The path field's text read forgivingly (surrounding spaces or quotes, a file:// URL, a
    // leading ~); the field then shows the reading used. A text UTF-8 can't carry is taken as
    // typed.
    fs::path typed_path() override {
        const std::wstring typed = text_of(path_field_);
        const std::optional<std::string> utf8 = to_utf8(typed);
        if (!utf8) return fs::path(typed);
        const std::string used = words::forgiving_path(
            *utf8, home_folder(),
            [](const std::string& p) { return words::something_at(fs::path(widen(p))); });
        if (used == *utf8) return fs::path(typed);
        SetWindowTextW(path_field_, widen(used).c_str());
        return fs::path(widen(used));
    }

    std::optional<std::string> password() override { return to_utf8(password_); }

    words::second_entry password_again(const std::string& title, const std::string& label,
                                       std::string_view key) override {
        const std::optional<std::wstring> again =
            ask_password_again(owner_, widen(title), widen(label));
        if (!again) return words::second_entry::cancelled;
        return to_utf8(*again) == key ? words::second_entry::same : words::second_entry::different;
    }

    void notice(words::tone shown, std::string_view title, const std::string& text) override {
        win::notice(owner_, widen(title), widen(text), kind_of(shown));
    }

    words::answer ask(words::tone, const words::question& asked) override {
        return win::ask(owner_, widen(asked.title), widen(asked.text), widen(asked.go),
                        widen(asked.stay), widen(asked.other));
    }

    std::exception_ptr behind_progress(const std::function<void()>& job,
                                       const words::progress_shown& shown) override;

    void stopping_after_file() override { stopping_after_file_ = true; }

  private:
    HWND owner_;
    HWND path_field_;
    const std::wstring& password_;
    bool stopping_after_file_ = false;
};

struct progress_view {
    std::string text;  // UTF-8, from the words
    double fraction = 0;
};

progress_view described(const words::progress_shown& shown, double seconds) {
    if (!shown.tally) return {words::surveying_text(), 0};
    const words::run_tally::state now = shown.tally->now();
    const std::optional<std::uint64_t> left = words::seconds_left(
        {now.files_done, shown.files_total, now.bytes_done, shown.bytes_total, seconds});
    return {words::progress_text(shown.kind, now.files_done, shown.files_total,
                                 shown.name_of(now.current), left),
            words::progress_fraction(now.files_done, shown.files_total, now.bytes_in_file,
                                     now.file_size)};
}

// Runs job on its own thread while this one keeps the windows answering, the owner's controls
// disabled. After quiet_ms a progress dialog shows how far it is; its 取消 requests a stop
// through the run's stop source, which the job watches.
std::exception_ptr window_face::behind_progress(const std::function<void()>& job,
                                                const words::progress_shown& shown) {
    std::stop_source stop = shown.stop;
    std::exception_ptr failure;
    const unique_handle finished(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HWND had_focus = GetFocus();
    controls_enabled(owner_, false);
    std::optional<progress_dialog> progress(std::in_place, owner_,
                                            widen(words::progress_title(shown.kind)),
                                            widen(words::cancel_label));
    std::optional<int> quit_code;
    const auto started = std::chrono::steady_clock::now();
    {
        std::jthread worker([&] {
            try {
                job();
            } catch (...) {
                failure = std::current_exception();  // read on this thread once it has ended
            }
            SetEvent(finished.get());
        });
        HANDLE wake = finished.get();
        while (WaitForSingleObject(wake, 0) != WAIT_OBJECT_0) {
            MsgWaitForMultipleObjects(1, &wake, FALSE, refresh_ms, QS_ALLINPUT);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    // Quitting: stop, then let the outer loop quit.
                    quit_code = static_cast<int>(message.wParam);
                    stop.request_stop();
                    continue;
                }
                if (!IsDialogMessageW(progress->handle(), &message)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            }
            if (progress->cancel_pressed()) stop.request_stop();
            const std::chrono::duration<double> seconds =
                std::chrono::steady_clock::now() - started;
            if (seconds.count() * 1000 >= quiet_ms) {
                const progress_view view = described(shown, seconds.count());
                // A stop asked for by closing lets the file in hand finish; 取消 gives it up.
                const std::string text = stop.stop_requested()  ? words::stopping_text()
                                         : stopping_after_file_ ? words::stopping_after_file_text()
                                                                : view.text;
                progress->set(widen(text), view.fraction);
                if (!progress->visible()) progress->show();  // with its text already in place
            }
        }
    }
    // The owner's controls first, so that the owner takes the focus back when the dialog goes.
    controls_enabled(owner_, true);
    progress.reset();
    if (had_focus && IsWindow(had_focus)) SetFocus(had_focus);
    if (quit_code) PostQuitMessage(*quit_code);
    return failure;
}

}  // namespace

run_end start_run(words::run_kind kind, HWND owner, HWND path_field, const std::wstring& password) {
    if (going) return {};
    window_face face(owner, path_field, password);
    words::guarded_run run(kind, face);
    going = &run;
    const words::field focus = run.go();
    going = nullptr;
    return {run.quit_when_over(), focus == words::field::path       ? ids::path
                                  : focus == words::field::password ? ids::password
                                                                    : 0};
}

bool run_going() { return going != nullptr; }

bool stop_and_quit_asked(HWND) { return going && going->stop_and_quit_asked(); }

}  // namespace win
