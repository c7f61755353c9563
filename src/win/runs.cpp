#include "runs.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "aes.h"
#include "decisions.h"
#include "dialogs.h"
#include "ids.h"
#include "tally.h"
#include "text.h"
#include "texts.h"

namespace win {
namespace {

namespace fs = std::filesystem;
using words::run_kind;

struct handle_closer {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using unique_handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, handle_closer>;

// A run (or its survey) going: how to stop it, and whether the window closes when it ends.
struct going_run {
    run_kind kind;
    std::stop_source stop;
    bool quit_when_over = false;
    words::run_tally* so_far = nullptr;  // while the engine runs, after the guards
};
going_run* going = nullptr;

// A run's progress shows only when it lasts longer than this.
constexpr ULONGLONG quiet_ms = 500;
constexpr DWORD refresh_ms = 100;

struct progress_view {
    std::string text;  // UTF-8, from the words
    double fraction = 0;
};

// The owner's controls take no input while a run goes; the owner itself stays enabled, so that
// closing it can ask whether to stop.
void controls_enabled(HWND owner, bool on) {
    for (HWND child = GetWindow(owner, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        EnableWindow(child, on);
}

// Runs work on its own thread while this one keeps the windows answering, the owner's controls
// disabled.
// After quiet_ms a progress dialog shows what describe says; its 取消 requests a stop through
// the run's stop source, which the work watches. Returns what work threw, if anything.
std::exception_ptr in_background(HWND owner, going_run& run, const std::function<void()>& work,
                                 const std::function<progress_view()>& describe) {
    std::exception_ptr failure;
    const unique_handle finished(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HWND had_focus = GetFocus();
    controls_enabled(owner, false);
    std::optional<progress_dialog> progress(std::in_place, owner,
                                            widen(words::progress_title(run.kind)), L"取消");
    std::optional<int> quit_code;
    const ULONGLONG started = GetTickCount64();
    {
        std::jthread worker([&] {
            try {
                work();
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
                    // Quitting: stop after the file in hand, then let the outer loop quit.
                    quit_code = static_cast<int>(message.wParam);
                    run.stop.request_stop();
                    continue;
                }
                if (!IsDialogMessageW(progress->handle(), &message)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            }
            if (progress->cancel_pressed()) run.stop.request_stop();
            const bool due = GetTickCount64() - started >= quiet_ms;
            if (due) {
                const progress_view view = describe();
                // A stop asked for by closing lets the file in hand finish; 取消 gives it up.
                const std::string shown = run.stop.stop_requested() ? words::stopping_text()
                                          : run.quit_when_over && run.so_far
                                              ? words::stopping_after_file_text()
                                              : view.text;
                progress->set(widen(shown), view.fraction);
                if (!progress->visible()) progress->show();  // with its text already in place
            }
        }
    }
    // The owner's controls first, so that the owner takes the focus back when the dialog goes.
    controls_enabled(owner, true);
    progress.reset();
    if (had_focus && IsWindow(had_focus)) SetFocus(had_focus);
    if (quit_code) PostQuitMessage(*quit_code);
    return failure;
}

void error_notice(HWND owner, const std::string& text) {
    notice(owner, widen(words::error_title), widen(text), notice_kind::error);
}

reply answered(HWND owner, const words::question& asked) {
    return ask(owner, widen(asked.title), widen(asked.text), widen(asked.go), widen(asked.stay),
               widen(asked.other));
}

bool answered_go(HWND owner, const words::question& asked) {
    return answered(owner, asked) == reply::go;
}

// Whether anything is at path: a file, a folder, or a link to either (the run says which it
// takes).
bool something_at(const fs::path& path) {
    std::error_code failed;
    const fs::file_type type = fs::symlink_status(path, failed).type();
    return type != fs::file_type::not_found && type != fs::file_type::none;
}

std::string home_folder() {
    wchar_t home[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", home, MAX_PATH);
    return length > 0 && length < MAX_PATH ? to_utf8(home).value_or("") : "";
}

// The path field's text read forgivingly (surrounding spaces or quotes, a file:// URL, a leading
// ~); the field then shows the reading used. A text UTF-8 can't carry is taken as typed.
fs::path typed_path(HWND path_field) {
    const std::wstring typed = text_of(path_field);
    const std::optional<std::string> utf8 = to_utf8(typed);
    if (!utf8) return fs::path(typed);
    const std::string used = words::forgiving_path(*utf8, home_folder(), [](const std::string& p) {
        return something_at(fs::path(widen(p)));
    });
    if (used == *utf8) return fs::path(typed);
    SetWindowTextW(path_field, widen(used).c_str());
    return fs::path(widen(used));
}

// What a run is to handle: its paths and their survey, and for an encryption whether the
// containers met are left out.
struct plan {
    std::vector<fs::path> targets;
    aes::survey surveyed;
    words::containers_met containers = words::containers_met::encrypted_again;
};

progress_view surveying() { return {words::surveying_text(), 0}; }

// Surveys the path off the window's thread; nullopt when the survey was stopped.
std::optional<aes::survey> survey(HWND owner, going_run& run, const fs::path& target,
                                  const std::string& key) {
    aes::survey surveyed;
    const std::optional<std::string_view> with_key =
        run.kind == run_kind::decrypt ? std::optional<std::string_view>(key) : std::nullopt;
    const std::exception_ptr failure = in_background(
        owner, run, [&] { surveyed = aes::survey_of(target, with_key); }, surveying);
    if (run.stop.stop_requested()) return std::nullopt;
    if (failure) std::rethrow_exception(failure);
    return surveyed;
}

// When the path names nothing but containers beside it store that name: offers to decrypt them.
// An empty plan when the offer was declined; nullopt when there was nothing to offer.
std::optional<plan> by_stored_name(HWND owner, going_run& run, const fs::path& target,
                                   const std::string& key) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(L".");
    std::error_code failed;
    if (target.filename().empty() || !fs::is_directory(folder, failed)) return std::nullopt;
    std::vector<aes::survey::container> found;
    const std::exception_ptr failure = in_background(
        owner, run,
        [&] {
            found = words::storing(words::containers_in(folder, key),
                                   words::utf8_of(target.filename()));
        },
        surveying);
    if (failure) std::rethrow_exception(failure);
    if (found.empty() || run.stop.stop_requested()) return std::nullopt;
    std::vector<std::string> names;
    for (const aes::survey::container& box : found)
        names.push_back(words::utf8_of(box.file.filename()));
    if (!answered_go(owner,
                     words::decrypt_by_name_question(words::utf8_of(target.filename()), names)))
        return plan{};
    plan picked{{}, words::survey_of_containers(found)};
    for (const aes::survey::container& box : found) picked.targets.push_back(box.file);
    return picked;
}

// Runs the plan behind the progress dialog and tells how it ended.
void run_plan(HWND owner, going_run& run, const plan& planned, const std::string& key) {
    words::run_tally so_far(run.stop.get_token());
    // While decrypting, a file goes by the name the user gave it, not the container's.
    std::map<fs::path, std::string> stored_names;
    if (run.kind == run_kind::decrypt)
        for (const aes::survey::container& box : planned.surveyed.containers)
            stored_names[box.file] = box.stored_name;
    const bool encrypting = run.kind == run_kind::encrypt;
    const words::at_stake stake = words::encryption_at_stake(planned.surveyed, planned.containers);
    const std::uint64_t files_total = encrypting ? stake.files : planned.surveyed.decode_files;
    const std::uint64_t bytes_total = encrypting ? stake.bytes : planned.surveyed.decode_bytes;
    const auto started = std::chrono::steady_clock::now();

    const auto describe = [&] {
        const words::run_tally::state now = so_far.now();
        const auto stored = stored_names.find(now.current);
        const std::string name =
            stored != stored_names.end() ? stored->second : words::utf8_of(now.current.filename());
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
        const std::optional<std::uint64_t> left = words::seconds_left(
            {now.files_done, files_total, now.bytes_done, bytes_total, seconds.count()});
        return progress_view{
            words::progress_text(run.kind, now.files_done, files_total, name, left),
            words::progress_fraction(now.files_done, files_total, now.bytes_in_file,
                                     now.file_size)};
    };
    const auto call = !encrypting ? aes::decode
                      : planned.containers == words::containers_met::left_out
                          ? aes::encode_skipping_containers
                          : aes::encode;
    run.so_far = &so_far;
    const std::exception_ptr failure = in_background(
        owner, run,
        [&] {
            for (const fs::path& target : planned.targets) call(target, key, &so_far);
        },
        describe);
    run.so_far = nullptr;
    // Stopped to quit: the window closes without a word. A run that ended before the stop took
    // still tells how it went.
    if (run.quit_when_over && failure) return;

    const words::run_tally::state ended = so_far.now();
    if (!failure) {
        const words::outcome outcome{run.kind, ended.files_done, ended.passed};
        notice(
            owner, widen(words::notice_title), widen(words::finished_text(outcome)),
            words::finished_is_warning(outcome) ? notice_kind::warning : notice_kind::information);
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const aes::error& e) {
        if (e.kind() == aes::errc::cancelled)
            notice(owner, widen(words::notice_title),
                   widen(words::cancelled_text(run.kind, ended.files_done)),
                   notice_kind::information);
        else
            error_notice(owner, words::failure_text(run.kind, e, ended.current, ended.files_done,
                                                    ended.passed));
    }
}

// The guards, then the run. Returns the control to put the focus in afterwards: the field to
// correct when a guard refused what it holds; 0 otherwise.
int guarded_run(HWND owner, HWND path_field, const std::wstring& password, going_run& run) {
    const fs::path target = typed_path(path_field);
    if (target.empty()) {
        error_notice(owner, words::no_path_text(run.kind));
        return ids::path;
    }
    // A lone surrogate can't become UTF-8: such a password is unusable as a whole.
    const std::optional<std::string> key = to_utf8(password);
    const words::password_problem problem =
        key ? words::check_password(*key) : words::password_problem::too_long;
    if (problem != words::password_problem::none) {
        error_notice(owner, words::password_problem_text(problem));
        return ids::password;
    }

    std::optional<plan> planned;
    if (!something_at(target)) {
        if (run.kind == run_kind::decrypt) planned = by_stored_name(owner, run, target, *key);
        if (!planned) {
            if (run.stop.stop_requested()) return 0;
            error_notice(owner,
                         words::failure_text(
                             run.kind, aes::error(aes::errc::nothing_at_path, target, {}), {}, 0));
            return ids::path;
        }
        if (planned->targets.empty()) return 0;  // the offer was declined
    }
    if (!planned) {
        std::optional<aes::survey> surveyed = survey(owner, run, target, *key);
        if (!surveyed) return 0;
        planned = plan{{target}, std::move(*surveyed)};
    }

    if (run.kind == run_kind::encrypt) {
        if (const std::uint64_t again = words::containers_encrypted_again(planned->surveyed);
            again > 0) {
            switch (answered(owner, words::double_encryption_question(again))) {
                case reply::go:
                    planned->containers = words::containers_met::left_out;
                    break;
                case reply::other:
                    planned->containers = words::containers_met::encrypted_again;
                    break;
                case reply::stay:
                    return 0;
            }
        }
    } else if (words::password_looks_wrong(planned->surveyed) &&
               !answered_go(owner, words::wrong_password_question(planned->surveyed))) {
        return 0;
    }

    // Asked last, with what is at stake, so that the password typed twice goes straight on.
    if (words::confirm_password_before(run.kind)) {
        const words::at_stake stake =
            words::encryption_at_stake(planned->surveyed, planned->containers);
        std::error_code unknown;
        const std::optional<std::wstring> again = ask_password_again(
            owner, widen(words::verb(run.kind)),
            widen(words::confirm_password_text(target, fs::is_directory(target, unknown),
                                               stake.files, stake.bytes)));
        if (!again) return 0;
        if (*again != password) {
            error_notice(owner, words::password_mismatch_text());
            return ids::password;
        }
    }
    run_plan(owner, run, *planned, *key);
    return 0;
}

}  // namespace

run_end start_run(run_kind kind, HWND owner, HWND path_field, const std::wstring& password) {
    if (going) return {};
    going_run run{kind, {}, false, nullptr};
    going = &run;
    int focus = 0;
    // Nothing escapes into the message loop: whatever the guards throw is told.
    try {
        focus = guarded_run(owner, path_field, password, run);
    } catch (const aes::error& e) {
        if (e.kind() != aes::errc::cancelled)
            error_notice(owner, words::failure_text(kind, e, {}, 0));
    } catch (const std::exception& e) {
        // The manifest makes the process's code page UTF-8, so the system's messages are too.
        error_notice(owner, words::unexpected_failure_text(kind, e.what()));
    } catch (...) {
        error_notice(owner, words::unexpected_failure_text(kind, {}));
    }
    going = nullptr;
    return {run.quit_when_over, focus};
}

bool run_going() { return going != nullptr; }

bool stop_and_quit_asked(HWND owner) {
    if (!going || going->quit_when_over) return going != nullptr;
    going_run& run = *going;
    // The run holds after the file in hand while the question is up; its tally lives as long
    // as the engine's call, within which the question is answered.
    words::run_tally* const so_far = run.so_far;
    if (so_far) so_far->gate().hold();
    if (!answered_go(owner, words::stop_and_quit_question(run.kind))) {
        if (so_far) so_far->gate().release();
        return false;
    }
    run.quit_when_over = true;
    if (so_far)
        so_far->gate().stop_after_file();
    else
        run.stop.request_stop();  // the survey before the run: nothing is changed yet
    return true;
}

}  // namespace win
