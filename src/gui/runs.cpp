// jiami and jiemi: the guards before a run, the run on its own thread, and the notice after it.
#include <QDir>
#include <QMessageBox>
#include <exception>
#include <map>
#include <stop_token>
#include <string>
#include <system_error>

#include "aes.h"
#include "ask.h"
#include "decisions.h"
#include "path_text.h"
#include "progress.h"
#include "texts.h"
#include "window.h"

namespace gui {
namespace {

using words::run_kind;

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The run going on, for the window's close to reach.
struct going_run {
    run_kind kind;
    std::stop_source stop;
    bool quit_when_over = false;
    words::run_tally* tally = nullptr;  // while the engine runs, after the guards
};
going_run* going = nullptr;

// The window's widgets take no input while a run goes; the window itself stays able to close.
class inputs_off {
  public:
    inputs_off() { set(false); }
    ~inputs_off() { set(true); }
    inputs_off(const inputs_off&) = delete;
    inputs_off& operator=(const inputs_off&) = delete;

  private:
    static void set(bool on) {
        for (QWidget* input :
             {static_cast<QWidget*>(e1), static_cast<QWidget*>(e2), static_cast<QWidget*>(b1),
              static_cast<QWidget*>(b2), static_cast<QWidget*>(b3), static_cast<QWidget*>(b4)})
            input->setEnabled(on);
    }
};

void error_notice(const std::string& text) {
    ask::notice(QMessageBox::Warning, qt(std::string(words::error_title)), qt(text));
}

bool something_at(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() !=
           std::filesystem::file_type::not_found;
}

// The path field's text read forgivingly; the field then shows the reading used.
std::filesystem::path typed_path() {
    const std::string typed = v().toStdString();
    const std::string used =
        words::forgiving_path(typed, QDir::homePath().toStdString(),
                              [](const std::string& p) { return something_at(words::path_of(p)); });
    if (used != typed) e1->setText(qt(used));
    return to_path(qt(used));
}

// What a run is to handle: its paths and their survey, and for an encryption whether the
// containers met are left out.
struct plan {
    std::vector<std::filesystem::path> targets;
    aes::survey surveyed;
    words::containers_met containers = words::containers_met::encrypted_again;
};

// Runs job off the window's thread behind the progress dialog that show_progress makes; returns
// what the job threw.
template <typename Job, typename Dialog>
std::exception_ptr behind_progress(going_run& run, Job job, Dialog show_progress) {
    const std::unique_ptr<progress_dialog> progress = show_progress();
    return run_off_thread(job, run.stop);
}

// Surveys the path off the window's thread; nullopt when the survey was stopped or failed (the
// failure has been told).
std::optional<aes::survey> survey(going_run& run, const std::filesystem::path& target,
                                  const std::string& key) {
    aes::survey surveyed;
    words::run_tally idle(run.stop.get_token());
    const std::optional<std::string_view> with_key =
        run.kind == run_kind::decrypt ? std::optional<std::string_view>(key) : std::nullopt;
    const std::exception_ptr failure = behind_progress(
        run, [&] { surveyed = aes::survey_of(target, with_key); },
        [&] { return progress_dialog::for_survey(run.kind, idle, run.stop); });
    if (run.stop.stop_requested()) return std::nullopt;
    if (failure) std::rethrow_exception(failure);
    return surveyed;
}

// When the path names nothing but containers beside it store that name: offers to decrypt them.
std::optional<plan> by_stored_name(going_run& run, const std::filesystem::path& target,
                                   const std::string& key) {
    const std::filesystem::path folder = target.parent_path();
    if (target.filename().empty() || !std::filesystem::is_directory(folder)) return std::nullopt;
    std::vector<aes::survey::container> found;
    words::run_tally idle(run.stop.get_token());
    const std::exception_ptr failure = behind_progress(
        run,
        [&] {
            found = words::storing(words::containers_in(folder, key),
                                   words::utf8_of(target.filename()));
        },
        [&] { return progress_dialog::for_survey(run.kind, idle, run.stop); });
    if (failure) std::rethrow_exception(failure);
    if (found.empty() || run.stop.stop_requested()) return std::nullopt;
    std::vector<std::string> names;
    for (const aes::survey::container& box : found)
        names.push_back(words::utf8_of(box.file.filename()));
    if (ask::question(QMessageBox::Question,
                      words::decrypt_by_name_question(words::utf8_of(target.filename()), names)) !=
        ask::answer::go)
        return plan{};
    plan picked{{}, words::survey_of_containers(found)};
    for (const aes::survey::container& box : found) picked.targets.push_back(box.file);
    return picked;
}

// Runs the plan and tells how it ended.
void run_plan(going_run& run, const plan& planned, const std::string& key) {
    words::run_tally tally(run.stop.get_token());
    std::map<std::filesystem::path, std::string> names;
    if (run.kind == run_kind::decrypt)
        for (const aes::survey::container& box : planned.surveyed.containers)
            names[box.file] = box.stored_name;
    const words::at_stake stake = words::encryption_at_stake(planned.surveyed, planned.containers);
    const progress_dialog::totals expected =
        run.kind == run_kind::encrypt
            ? progress_dialog::totals{stake.files, stake.bytes}
            : progress_dialog::totals{planned.surveyed.decode_files, planned.surveyed.decode_bytes};
    const auto call = run.kind == run_kind::decrypt ? aes::decode
                      : planned.containers == words::containers_met::left_out
                          ? aes::encode_skipping_containers
                          : aes::encode;
    run.tally = &tally;
    const std::exception_ptr failure = behind_progress(
        run,
        [&] {
            for (const std::filesystem::path& target : planned.targets) call(target, key, &tally);
        },
        [&] {
            return std::make_unique<progress_dialog>(run.kind, tally, run.stop, expected,
                                                     std::move(names));
        });
    run.tally = nullptr;
    const words::run_tally::state ended = tally.now();
    // Stopped to quit: the window closes without a word. A run that ended before the stop took
    // still tells how it went.
    if (run.quit_when_over && failure) return;

    if (!failure) {
        const words::outcome outcome{run.kind, ended.files_done, ended.passed};
        ask::notice(
            words::finished_is_warning(outcome) ? QMessageBox::Warning : QMessageBox::Information,
            qt(std::string(words::notice_title)), qt(words::finished_text(outcome)));
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const aes::error& e) {
        if (e.kind() == aes::errc::cancelled)
            ask::notice(QMessageBox::Information, qt(std::string(words::notice_title)),
                        qt(words::cancelled_text(run.kind, ended.files_done)));
        else
            error_notice(
                words::failure_text(run.kind, e, ended.current, ended.files_done, ended.passed));
    }
}

// The guards, then the run. Returns the field to put the focus in afterwards: the one to
// correct when a guard refused what it holds.
QWidget* guarded_run(going_run& run) {
    const std::filesystem::path target = typed_path();
    if (target.empty()) {
        error_notice(words::no_path_text(run.kind));
        return e1;
    }
    const std::string key = v1().toUtf8().toStdString();
    if (const words::password_problem problem = words::check_password(key);
        problem != words::password_problem::none) {
        error_notice(words::password_problem_text(problem));
        return e2;
    }

    std::optional<plan> planned;
    if (!something_at(target)) {
        if (run.kind == run_kind::decrypt) planned = by_stored_name(run, target, key);
        if (!planned) {
            if (run.stop.stop_requested()) return nullptr;
            error_notice(words::failure_text(
                run.kind, aes::error(aes::errc::nothing_at_path, target, {}), {}, 0));
            return e1;
        }
        if (planned->targets.empty()) return nullptr;  // the offer was declined
    }
    if (!planned) {
        std::optional<aes::survey> surveyed = survey(run, target, key);
        if (!surveyed) return nullptr;
        planned = plan{{target}, std::move(*surveyed)};
    }

    if (run.kind == run_kind::encrypt) {
        if (const std::uint64_t again = words::containers_encrypted_again(planned->surveyed);
            again > 0) {
            switch (ask::question(QMessageBox::Warning, words::double_encryption_question(again))) {
                case ask::answer::go:
                    planned->containers = words::containers_met::left_out;
                    break;
                case ask::answer::other:
                    planned->containers = words::containers_met::encrypted_again;
                    break;
                case ask::answer::stay:
                    return nullptr;
            }
        }
    } else if (words::password_looks_wrong(planned->surveyed) &&
               ask::question(QMessageBox::Warning, words::wrong_password_question(
                                                       planned->surveyed)) != ask::answer::go) {
        return nullptr;
    }

    // Asked last, with what is at stake, so that the password typed twice goes straight on.
    if (words::confirm_password_before(run.kind)) {
        const words::at_stake stake =
            words::encryption_at_stake(planned->surveyed, planned->containers);
        std::error_code unknown;
        const std::optional<QString> again = ask::password(
            qt(words::verb(run.kind)),
            qt(words::confirm_password_text(target, std::filesystem::is_directory(target, unknown),
                                            stake.files, stake.bytes)));
        if (!again) return nullptr;
        if (again->toUtf8().toStdString() != key) {
            error_notice(words::password_mismatch_text());
            return e2;
        }
    }
    run_plan(run, *planned, key);
    return nullptr;
}

void start(run_kind kind) {
    if (going) return;
    going_run run{kind, {}, false, nullptr};
    going = &run;
    QWidget* focus_after = nullptr;
    {
        const inputs_off busy;
        // No exception leaves a slot: whatever escapes the guards is told.
        try {
            focus_after = guarded_run(run);
        } catch (const aes::error& e) {
            if (e.kind() != aes::errc::cancelled) error_notice(words::failure_text(kind, e, {}, 0));
        } catch (const std::exception& e) {
            error_notice(words::unexpected_failure_text(kind, e.what()));
        } catch (...) {
            error_notice(words::unexpected_failure_text(kind, {}));
        }
    }
    going = nullptr;
    if (run.quit_when_over) {
        window->close();
        return;
    }
    if (focus_after) {
        focus_after->setFocus();
        if (auto* field = qobject_cast<QLineEdit*>(focus_after)) field->selectAll();
    }
}

}  // namespace

void jiami() { start(run_kind::encrypt); }

void jiemi() { start(run_kind::decrypt); }

bool run_going() { return going != nullptr; }

bool stop_and_quit_asked() {
    if (!going || going->quit_when_over) return going != nullptr;
    going_run& run = *going;
    // The run holds after the file in hand while the question is up; the gate is the tally's,
    // which lives as long as the run's engine call, and the question is answered within it.
    words::run_tally* const tally = run.tally;
    if (tally) tally->gate().hold();
    const bool stop = ask::question(QMessageBox::Question,
                                    words::stop_and_quit_question(run.kind)) == ask::answer::go;
    if (!stop) {
        if (tally) tally->gate().release();
        return false;
    }
    run.quit_when_over = true;
    if (tally) {
        tally->gate().stop_after_file();
        if (progress_dialog* progress = progress_dialog::current()) progress->stopping_after_file();
    } else {
        run.stop.request_stop();  // the survey before the run: nothing is changed yet
    }
    return true;
}

}  // namespace gui
