#include "runs.h"

#include <atomic>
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
#include "placeholder_words.h"
#include "text.h"

namespace win {
namespace {

namespace fs = std::filesystem;
namespace said = placeholder;
using said::verb;

struct handle_closer {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using unique_handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, handle_closer>;

// The stop source of the work going, if any.
std::stop_source* going = nullptr;

// A run's progress shows only when it lasts longer than this.
constexpr ULONGLONG quiet_ms = 500;
constexpr DWORD refresh_ms = 100;

struct progress_view {
    std::string text;  // UTF-8, from the words
    double fraction = 0;
};

// Runs work on its own thread while this one keeps the windows answering, the owner disabled.
// After quiet_ms a progress dialog shows what describe says; its 取消 requests a stop through
// the token work is given. Returns what work threw, if anything.
std::exception_ptr in_background(HWND owner, verb doing,
                                 const std::function<void(std::stop_token)>& work,
                                 const std::function<progress_view()>& describe) {
    std::stop_source stop;
    std::exception_ptr failure;
    const unique_handle finished(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::stop_source* outer = std::exchange(going, &stop);
    EnableWindow(owner, FALSE);
    std::optional<progress_dialog> progress(
        std::in_place, owner, widen("正在" + said::verb_text(doing) + "……"), widen(said::cancel));
    std::optional<int> quit_code;
    const ULONGLONG started = GetTickCount64();
    {
        std::jthread worker([&] {
            try {
                work(stop.get_token());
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
                    stop.request_stop();
                    continue;
                }
                if (!IsDialogMessageW(progress->handle(), &message)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            }
            if (progress->cancel_pressed()) stop.request_stop();
            if (!progress->visible() && GetTickCount64() - started >= quiet_ms) progress->show();
            if (progress->visible()) {
                if (stop.stop_requested()) {
                    progress->set(widen(said::stopping), describe().fraction);
                } else {
                    const progress_view view = describe();
                    progress->set(widen(view.text), view.fraction);
                }
            }
        }
    }
    // The owner first, so that it takes the focus back when the dialog goes.
    EnableWindow(owner, TRUE);
    progress.reset();
    going = outer;
    if (quit_code) PostQuitMessage(*quit_code);
    return failure;
}

// What a run has done so far, written by the run's thread and read by the window's.
class tally : public aes::observer {
  public:
    void watch(std::stop_token stop) { stop_ = std::move(stop); }

    void file_started(const fs::path& file) override {
        const std::lock_guard hold(lock_);
        current_ = file;
        bytes_done_ = 0;
        size_ = 0;
    }
    void bytes_done(std::uint64_t done, std::uint64_t size) override {
        bytes_done_ = done;
        size_ = size;
    }
    void file_finished(const fs::path&) override { ++done_; }
    void entry_passed_over(const aes::passed_over& entry) override {
        const std::lock_guard hold(lock_);
        passed_.push_back(entry);
    }
    bool stop_requested() override { return stop_.stop_requested(); }

    std::uint64_t done() const { return done_; }
    std::uint64_t bytes_done() const { return bytes_done_; }
    std::uint64_t size() const { return size_; }
    fs::path current() const {
        const std::lock_guard hold(lock_);
        return current_;
    }
    std::vector<aes::passed_over> passed() const {
        const std::lock_guard hold(lock_);
        return passed_;
    }

  private:
    std::stop_token stop_;
    std::atomic<std::uint64_t> done_ = 0;
    std::atomic<std::uint64_t> bytes_done_ = 0;
    std::atomic<std::uint64_t> size_ = 0;
    mutable std::mutex lock_;
    fs::path current_;
    std::vector<aes::passed_over> passed_;
};

void show_failure(HWND owner, verb doing, std::exception_ptr failure, const fs::path& in_hand,
                  std::uint64_t done) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const aes::error& e) {
        if (e.kind() == aes::errc::cancelled)
            notice(owner, widen(said::notice_title), widen(said::cancelled_text(doing, done)),
                   notice_kind::information);
        else
            notice(owner, widen(said::failure_title),
                   widen(said::failure_text(doing, e, in_hand, done)), notice_kind::error);
    } catch (const std::exception& e) {
        // The manifest makes the process's code page UTF-8, so the system's messages are too.
        notice(owner, widen(said::failure_title),
               widen(said::verb_text(doing) + "失败：" + e.what()), notice_kind::error);
    } catch (...) {
        notice(owner, widen(said::failure_title), widen(said::verb_text(doing) + "失败"),
               notice_kind::error);
    }
}

// The password's UTF-8 bytes, or nullopt after a notice saying why it can't be used.
std::optional<std::string> key_of(HWND owner, const std::wstring& password) {
    const std::optional<std::string> utf8 = to_utf8(password);
    const words::password_problem problem =
        utf8 ? words::check_password(*utf8) : words::password_problem::too_long;
    if (problem == words::password_problem::none) return utf8;
    notice(owner, widen(said::failure_title), widen(said::password_problem_text(problem)),
           notice_kind::error);
    return std::nullopt;
}

std::exception_ptr survey_in_background(HWND owner, verb doing, const fs::path& target,
                                        std::optional<std::string_view> key, aes::survey& found) {
    return in_background(
        owner, doing, [&](std::stop_token) { found = aes::survey_of(target, key); },
        [] {
            return progress_view{said::surveying, 0};
        });
}

// Whether anything is at path: a file, a folder, or a link to either (the run says which it
// takes). An empty path names nothing.
bool something_at(const fs::path& path) {
    std::error_code failed;
    const fs::file_type type = fs::symlink_status(path, failed).type();
    return !path.empty() && type != fs::file_type::not_found && type != fs::file_type::none;
}

bool is_folder(const fs::path& path) {
    std::error_code failed;
    return fs::is_directory(path, failed);
}

// The notice for a path that names nothing, as the engine would put it.
void show_nothing_at(HWND owner, verb doing, const fs::path& path) {
    show_failure(owner, doing,
                 std::make_exception_ptr(aes::error(aes::errc::nothing_at_path, path, "")), {}, 0);
}

// The containers beside missing whose stored name is missing's name, with what a survey under
// key finds in them: the user typed the name of a file encrypted earlier.
std::vector<fs::path> containers_storing_name_of(const fs::path& missing, std::string_view key,
                                                 aes::survey& found) {
    std::vector<fs::path> holding;
    const std::optional<std::string> name = to_utf8(missing.filename().native());
    if (!name || name->empty()) return holding;
    const fs::path folder = missing.has_parent_path() ? missing.parent_path() : fs::path(L".");
    std::error_code failed;
    for (fs::directory_iterator entry(folder, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        if (entry->path().extension() != L".pk" || !entry->is_regular_file(failed)) continue;
        try {
            const aes::survey one = aes::survey_of(entry->path(), key);
            if (one.containers.size() != 1 || one.containers.front().stored_name != *name) continue;
            holding.push_back(entry->path());
            found.decode_files += one.decode_files;
            found.decode_bytes += one.decode_bytes;
            found.looking_right += one.looking_right;
            found.looking_wrong += one.looking_wrong;
            found.containers.push_back(one.containers.front());
        } catch (const aes::error&) {
            // Not readable as a container: not one the user meant.
        }
    }
    return holding;
}

std::string display_name(const fs::path& file) { return to_utf8_shown(file.filename().native()); }

using engine_call = void (*)(const fs::path&, std::string_view, aes::observer*);

// The run itself, on targets in turn, and the notice that ends it.
void run(HWND owner, verb doing, const std::vector<fs::path>& targets, const std::string& key,
         std::uint64_t total, const std::vector<aes::survey::container>& containers) {
    const engine_call call = doing == verb::encrypt ? aes::encode : aes::decode;
    // While decrypting, a file goes by the name the user gave it, not the container's.
    std::map<fs::path, std::string> stored_names;
    for (const aes::survey::container& box : containers) stored_names[box.file] = box.stored_name;

    tally so_far;
    const auto describe = [&] {
        const fs::path current = so_far.current();
        const auto stored = stored_names.find(current);
        const std::string name =
            stored != stored_names.end() ? stored->second : display_name(current);
        const std::uint64_t size = so_far.size();
        const double within = size ? static_cast<double>(so_far.bytes_done()) / size : 0.0;
        const double fraction =
            total ? (static_cast<double>(so_far.done()) + within) / static_cast<double>(total)
                  : 0.0;
        return progress_view{
            said::progress_text(so_far.done(), total, name, so_far.bytes_done(), size), fraction};
    };
    const std::exception_ptr failure = in_background(
        owner, doing,
        [&](std::stop_token stop) {
            so_far.watch(std::move(stop));
            for (const fs::path& target : targets) call(target, key, &so_far);
        },
        describe);
    if (failure) {
        show_failure(owner, doing, failure, so_far.current(), so_far.done());
        return;
    }
    const std::vector<aes::passed_over> passed = so_far.passed();
    notice(owner, widen(said::notice_title),
           widen(said::finished_text(doing, so_far.done(), passed)),
           passed.empty() ? notice_kind::information : notice_kind::warning);
}

}  // namespace

void encrypt(HWND owner, const std::wstring& path, const std::wstring& password) {
    const std::optional<std::string> key = key_of(owner, password);
    if (!key) return;
    const fs::path target(path);
    if (!something_at(target)) {
        show_nothing_at(owner, verb::encrypt, target);
        return;
    }
    aes::survey found;
    if (const std::exception_ptr failure =
            survey_in_background(owner, verb::encrypt, target, std::nullopt, found)) {
        show_failure(owner, verb::encrypt, failure, {}, 0);
        return;
    }
    if (found.files == 0 && is_folder(target)) {
        notice(owner, widen(said::notice_title), widen(said::nothing_to_encrypt),
               notice_kind::information);
        return;
    }
    // A file the survey could not open goes on to the run, which says why it can't.
    if (!found.containers.empty() &&
        !ask(owner, widen(said::warning_title), widen(said::double_encryption_warning(found)),
             widen(said::go_on_encrypt), widen(said::cancel)))
        return;
    const std::optional<std::wstring> again =
        ask_password_again(owner, widen(said::confirm_title), widen(said::confirm_prompt));
    if (!again) return;
    if (*again != password) {
        notice(owner, widen(said::failure_title), widen(said::mismatch_text), notice_kind::error);
        return;
    }
    run(owner, verb::encrypt, {target}, *key, found.files, {});
}

void decrypt(HWND owner, const std::wstring& path, const std::wstring& password) {
    const std::optional<std::string> key = key_of(owner, password);
    if (!key) return;
    std::vector<fs::path> targets{fs::path(path)};
    aes::survey found;
    if (!path.empty() && !something_at(targets.front())) {
        // Perhaps the name of a file encrypted earlier: offer its containers.
        std::vector<fs::path> holding;
        in_background(
            owner, verb::decrypt,
            [&](std::stop_token) {
                holding = containers_storing_name_of(targets.front(), *key, found);
            },
            [] {
                return progress_view{said::surveying, 0};
            });
        if (holding.empty()) {
            show_nothing_at(owner, verb::decrypt, targets.front());
            return;
        }
        const std::string name = to_utf8_shown(targets.front().filename().native());
        if (!ask(owner, widen(said::notice_title), widen(said::original_name_offer(name, holding)),
                 widen(said::decrypt_it), widen(said::cancel)))
            return;
        targets = std::move(holding);
    } else if (!something_at(targets.front())) {
        show_nothing_at(owner, verb::decrypt, targets.front());
        return;
    } else if (const std::exception_ptr failure =
                   survey_in_background(owner, verb::decrypt, targets.front(), *key, found)) {
        show_failure(owner, verb::decrypt, failure, {}, 0);
        return;
    }
    if (words::password_looks_wrong(found) &&
        !ask(owner, widen(said::warning_title), widen(said::wrong_password_warning(found)),
             widen(said::go_on_decrypt), widen(said::cancel)))
        return;
    run(owner, verb::decrypt, targets, *key, found.decode_files, found.containers);
}

bool run_going() { return going != nullptr; }

void stop_run() {
    if (going) going->request_stop();
}

}  // namespace win
