// jiami and jiemi: the window's side of the guarded run (its fields, dialogs and progress).
#include <QDir>
#include <QMessageBox>
#include <string>

#include "aes.h"
#include "ask.h"
#include "decisions.h"
#include "guarded_run.h"
#include "path_text.h"
#include "progress.h"
#include "texts.h"
#include "window.h"

namespace gui {
namespace {

using words::run_kind;

// The run going on, for the window's close to reach.
words::guarded_run* going = nullptr;

// The window's widgets take no input while a run goes; the window itself stays able to close.
class inputs_off {
  public:
    // The guard works by scope: in start() it lives in an inner block, so the widgets come back
    // when go() returns, and also if it throws.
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

QMessageBox::Icon icon_of(words::tone shown) {
    switch (shown) {
        case words::tone::information:
            return QMessageBox::Information;
        case words::tone::question:
            return QMessageBox::Question;
        case words::tone::warning:
            return QMessageBox::Warning;
        case words::tone::error:
            break;
    }
    return QMessageBox::Warning;  // the window's error notices wear the warning sign
}

class window_face : public words::face {
  public:
    // The path field's text read forgivingly; the field then shows the reading used.
    std::filesystem::path typed_path() override {
        const std::string typed = v().toStdString();
        // The home folder and an existence test are handed in, so forgiving_path itself needs
        // neither Qt nor the widgets.
        const std::string used = words::forgiving_path(
            typed, QDir::homePath().toStdString(),
            [](const std::string& p) { return words::something_at(words::path_of(p)); });
        // The field is rewritten only when the reading differs, because setText also moves the
        // cursor. The path returned is built from the same reading, so the field shows what the
        // run works on.
        if (used != typed) e1->setText(qt(used));
        return to_path(qt(used));
    }

    std::optional<std::string> password() override { return v1().toUtf8().toStdString(); }

    words::second_entry password_again(const std::string& title, const std::string& label,
                                       std::string_view key) override {
        const std::optional<QString> again = ask::password(qt(title), qt(label));
        // Cancelling is kept apart from an empty entry, which is compared with key like any other.
        // The comparison is byte by byte in UTF-8, the form password() delivers.
        if (!again) return words::second_entry::cancelled;
        return again->toUtf8().toStdString() == key ? words::second_entry::same
                                                    : words::second_entry::different;
    }

    void notice(words::tone shown, std::string_view title, const std::string& text) override {
        ask::notice(icon_of(shown), qt(title), qt(text));
    }

    words::answer ask(words::tone shown, const words::question& asked) override {
        return ask::question(icon_of(shown), asked);
    }

    std::exception_ptr behind_progress(const std::function<void()>& job,
                                       const words::progress_shown& shown) override {
        // The dialog must exist before the job starts and stay until the wait is over. It keeps a
        // reference to its tally, so a survey gets idle_, a member of this face, and not a
        // temporary.
        const std::unique_ptr<progress_dialog> progress =
            shown.tally
                ? std::make_unique<progress_dialog>(
                      shown.kind, *shown.tally, shown.stop,
                      progress_dialog::totals{shown.files_total, shown.bytes_total}, shown.names)
                : progress_dialog::for_survey(shown.kind, idle_, shown.stop);
        return run_off_thread(job, shown.stop);
    }

    void stopping_after_file() override {
        if (progress_dialog* progress = progress_dialog::current()) progress->stopping_after_file();
    }

  private:
    words::run_tally idle_;  // a survey's: it counts nothing
};

void start(run_kind kind) {
    // The wait inside go() runs an event loop, so this function could be entered again while an
    // earlier call is still on the stack. The second call must not overwrite going.
    if (going) return;
    window_face face;
    words::guarded_run run(kind, face);
    going = &run;
    words::field focus_after = words::field::none;
    {
        const inputs_off busy;
        focus_after = run.go();
    }
    // This has to come before close(): the window's event filter ignores a close while run_going()
    // is true.
    going = nullptr;
    if (run.quit_when_over()) {
        window->close();
        return;
    }
    // The widgets are enabled again by now, which matters because Qt gives no focus to a disabled
    // one. With field::none the pointer is null and the focus stays as it is.
    if (QLineEdit* field = focus_after == words::field::path       ? e1
                           : focus_after == words::field::password ? e2
                                                                   : nullptr) {
        field->setFocus();
        field->selectAll();
    }
}

}  // namespace

void jiami() { start(run_kind::encrypt); }

void jiemi() { start(run_kind::decrypt); }

bool run_going() { return going != nullptr; }

// Without a run this is false and nobody is asked.
bool stop_and_quit_asked() { return going && going->stop_and_quit_asked(); }

}  // namespace gui
