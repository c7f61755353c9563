#include "guarded_run.h"

#include <system_error>
#include <utility>
#include <vector>

namespace words {

namespace fs = std::filesystem;

std::string progress_shown::name_of(const fs::path& file) const {
    const auto known = names.find(file);
    return known != names.end() ? known->second : utf8_of(file.filename());
}

namespace {

// A survey's progress, or a run's before its totals are known.
progress_shown counting(run_kind kind, std::stop_source stop, const run_tally* tally = nullptr) {
    progress_shown shown;
    shown.kind = kind;
    shown.stop = std::move(stop);
    shown.tally = tally;
    return shown;
}

}  // namespace

bool something_at(const fs::path& path) {
    std::error_code unknown;
    return fs::symlink_status(path, unknown).type() != fs::file_type::not_found;
}

// What a run is to handle: its paths and their survey, and for an encryption whether the
// containers met are left out.
struct guarded_run::plan {
    std::vector<fs::path> targets;
    aes::survey surveyed;
    containers_met containers = containers_met::encrypted_again;
};

field guarded_run::go() {
    try {
        return guarded();
    } catch (const aes::error& e) {
        if (e.kind() != aes::errc::cancelled)
            face_.notice(tone::error, error_title, failure_text(kind_, e, {}, 0));
    } catch (const std::exception& e) {
        // On Windows the manifest makes the process's code page UTF-8, so the system's messages
        // are too.
        face_.notice(tone::error, error_title, unexpected_failure_text(kind_, e.what()));
    } catch (...) {
        face_.notice(tone::error, error_title, unexpected_failure_text(kind_, {}));
    }
    return field::none;
}

// The guards, then the run. Returns the field to correct when a guard refused what it holds.
field guarded_run::guarded() {
    const fs::path target = face_.typed_path();
    if (target.empty()) {
        face_.notice(tone::error, error_title, no_path_text(kind_));
        return field::path;
    }
    // A password UTF-8 can't carry (a lone surrogate) is unusable as a whole.
    const std::optional<std::string> key = face_.password();
    const password_problem problem = key ? check_password(*key) : password_problem::too_long;
    if (problem != password_problem::none) {
        face_.notice(tone::error, error_title, password_problem_text(problem));
        return field::password;
    }

    std::optional<plan> planned;
    if (!something_at(target)) {
        if (kind_ == run_kind::decrypt) planned = by_stored_name(target, *key);
        if (!planned) {
            if (stop_.stop_requested()) return field::none;
            face_.notice(
                tone::error, error_title,
                failure_text(kind_, aes::error(aes::errc::nothing_at_path, target, {}), {}, 0));
            return field::path;
        }
        if (planned->targets.empty()) return field::none;  // the offer was declined
    }
    if (!planned) {
        std::optional<aes::survey> surveyed = survey(target, *key);
        if (!surveyed) return field::none;
        planned = plan{{target}, std::move(*surveyed)};
    }

    if (kind_ == run_kind::encrypt) {
        if (const std::uint64_t again = containers_encrypted_again(planned->surveyed); again > 0) {
            switch (face_.ask(tone::warning, double_encryption_question(again))) {
                case answer::go:
                    planned->containers = containers_met::left_out;
                    break;
                case answer::other:
                    planned->containers = containers_met::encrypted_again;
                    break;
                case answer::stay:
                    return field::none;
            }
        }
    } else if (password_looks_wrong(planned->surveyed) &&
               face_.ask(tone::warning, wrong_password_question(planned->surveyed)) != answer::go) {
        return field::none;
    }

    // Asked last, with what is at stake, so that the password typed twice goes straight on.
    if (confirm_password_before(kind_)) {
        const at_stake stake = encryption_at_stake(planned->surveyed, planned->containers);
        std::error_code unknown;
        switch (
            face_.password_again(verb(kind_),
                                 confirm_password_text(target, fs::is_directory(target, unknown),
                                                       stake.files, stake.bytes),
                                 *key)) {
            case second_entry::cancelled:
                return field::none;
            case second_entry::different:
                face_.notice(tone::error, error_title, password_mismatch_text());
                return field::password;
            case second_entry::same:
                break;
        }
    }
    run(*planned, *key);
    return field::none;
}

// Surveys the path off the window's thread; nullopt when the survey was stopped.
std::optional<aes::survey> guarded_run::survey(const fs::path& target, const std::string& key) {
    aes::survey surveyed;
    const std::optional<std::string_view> with_key =
        kind_ == run_kind::decrypt ? std::optional<std::string_view>(key) : std::nullopt;
    const std::exception_ptr failure = face_.behind_progress(
        [&] { surveyed = aes::survey_of(target, with_key); }, counting(kind_, stop_));
    if (stop_.stop_requested()) return std::nullopt;
    if (failure) std::rethrow_exception(failure);
    return surveyed;
}

// When the path names nothing but containers beside it store that name: offers to decrypt them.
// An empty plan when the offer was declined; nullopt when there was nothing to offer.
std::optional<guarded_run::plan> guarded_run::by_stored_name(const fs::path& target,
                                                             const std::string& key) {
    // A bare name is one in the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code unknown;
    if (target.filename().empty() || !fs::is_directory(folder, unknown)) return std::nullopt;
    std::vector<aes::survey::container> found;
    const std::exception_ptr failure = face_.behind_progress(
        [&] { found = storing(containers_in(folder, key), utf8_of(target.filename())); },
        counting(kind_, stop_));
    if (failure) std::rethrow_exception(failure);
    if (found.empty() || stop_.stop_requested()) return std::nullopt;
    std::vector<std::string> names;
    for (const aes::survey::container& box : found) names.push_back(utf8_of(box.file.filename()));
    if (face_.ask(tone::question, decrypt_by_name_question(utf8_of(target.filename()), names)) !=
        answer::go)
        return plan{};
    plan picked{{}, survey_of_containers(found)};
    for (const aes::survey::container& box : found) picked.targets.push_back(box.file);
    return picked;
}

// Runs the plan behind the progress and tells how it ended.
void guarded_run::run(const plan& planned, const std::string& key) {
    run_tally tally(stop_.get_token());
    progress_shown shown = counting(kind_, stop_, &tally);
    if (kind_ == run_kind::encrypt) {
        const at_stake stake = encryption_at_stake(planned.surveyed, planned.containers);
        shown.files_total = stake.files;
        shown.bytes_total = stake.bytes;
    } else {
        shown.files_total = planned.surveyed.decode_files;
        shown.bytes_total = planned.surveyed.decode_bytes;
        // While decrypting, a file goes by the name the user gave it, not the container's.
        for (const aes::survey::container& box : planned.surveyed.containers)
            shown.names[box.file] = box.stored_name;
    }
    const auto call = kind_ == run_kind::decrypt ? aes::decode
                      : planned.containers == containers_met::left_out
                          ? aes::encode_skipping_containers
                          : aes::encode;
    tally_ = &tally;
    const std::exception_ptr failure = face_.behind_progress(
        [&] {
            for (const fs::path& target : planned.targets) call(target, key, &tally);
        },
        shown);
    tally_ = nullptr;
    // Stopped to quit: the window closes without a word. A run that ended before the stop took
    // still tells how it went.
    if (quit_when_over_ && failure) return;

    const run_tally::state ended = tally.now();
    if (!failure) {
        const outcome finished{kind_, ended.files_done, ended.passed};
        face_.notice(finished_is_warning(finished) ? tone::warning : tone::information,
                     notice_title, finished_text(finished));
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const aes::error& e) {
        if (e.kind() == aes::errc::cancelled)
            face_.notice(tone::information, notice_title, cancelled_text(kind_, ended.files_done));
        else
            face_.notice(tone::error, error_title,
                         failure_text(kind_, e, ended.current, ended.files_done, ended.passed));
    }
}

bool guarded_run::stop_and_quit_asked() {
    if (quit_when_over_) return true;
    // The run holds after the file in hand while the question is up; its tally lives as long as
    // the engine's call, within which the question is answered.
    run_tally* const tally = tally_;
    if (tally) tally->gate().hold();
    if (face_.ask(tone::question, stop_and_quit_question(kind_)) != answer::go) {
        if (tally) tally->gate().release();
        return false;
    }
    quit_when_over_ = true;
    if (tally) {
        tally->gate().stop_after_file();
        face_.stopping_after_file();
    } else {
        stop_.request_stop();  // the survey before the run: nothing is changed yet
    }
    return true;
}

}  // namespace words
