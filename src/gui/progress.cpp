#include "progress.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <climits>
#include <thread>

#include "path_text.h"
#include "texts.h"
#include "window.h"

namespace gui {
namespace {

// A run shows progress only when it lasts longer than this.
constexpr int quiet_ms = 500;
constexpr int refresh_ms = 100;
// The bar's steps: fine enough that a large file moves it.
constexpr int bar_steps = 10000;
// Widest the file's name may be before its middle is elided.
constexpr int name_width = 320;

progress_dialog* showing_now = nullptr;

}  // namespace

std::exception_ptr run_off_thread(const std::function<void()>& job, std::stop_source stop) {
    QEventLoop waiting;
    std::atomic<bool> over = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            job();
        } catch (...) {
            failure = std::current_exception();  // handed to the window's thread below
        }
        over = true;
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!over) waiting.exec();
    if (!over) stop.request_stop();  // the loop was left early: the application is quitting
    worker.join();
    return failure;
}

progress_dialog::progress_dialog(words::run_kind kind, const words::run_tally& tally,
                                 std::stop_source stop, totals expected,
                                 std::map<std::filesystem::path, std::string> names)
    : QProgressDialog(gui::window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowCloseButtonHint),
      kind_(kind),
      tally_(tally),
      stop_(std::move(stop)),
      expected_(expected),
      names_(std::move(names)) {
    setWindowTitle(QString::fromStdString(words::progress_title(kind)));
    // Not modal: the window stays able to take a close, which asks whether to stop and quit.
    // Its widgets are disabled while the run goes.
    setWindowModality(Qt::NonModal);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(INT_MAX);  // shown by the quiet timer below, not by Qt's estimate
    setMinimumWidth(380);
    setCancelButtonText(qt(words::cancel_label));
    setRange(0, expected_.files > 0 ? bar_steps : 0);
    setValue(0);
    // Stay up after a cancel, until the file in hand is finished and the run is over: the
    // dialog's own handling of canceled() would hide it.
    QObject::disconnect(this, &QProgressDialog::canceled, this, nullptr);
    QObject::connect(this, &QProgressDialog::canceled, this, &progress_dialog::stop);
    QObject::connect(&refresh_, &QTimer::timeout, this, &progress_dialog::refresh);
    refresh_.start(refresh_ms);
    QTimer::singleShot(quiet_ms, this, [this] {
        refresh();
        show();
    });
    clock_.start();
    showing_now = this;
    refresh();
}

progress_dialog::~progress_dialog() {
    if (showing_now == this) showing_now = nullptr;
}

std::unique_ptr<progress_dialog> progress_dialog::for_survey(words::run_kind kind,
                                                             const words::run_tally& tally,
                                                             std::stop_source stop) {
    auto dialog = std::make_unique<progress_dialog>(kind, tally, std::move(stop), totals{});
    dialog->surveying_ = true;
    dialog->refresh();
    return dialog;
}

progress_dialog* progress_dialog::current() { return showing_now; }

void progress_dialog::stop() {
    stop_.request_stop();
    refresh();
}

void progress_dialog::stopping_after_file() {
    stopping_after_file_ = true;
    refresh();
}

void progress_dialog::refresh() {
    if (stop_.stop_requested()) {
        setLabelText(QString::fromStdString(words::stopping_text()));
        return;
    }
    if (stopping_after_file_) {
        setLabelText(QString::fromStdString(words::stopping_after_file_text()));
        return;
    }
    if (surveying_) {
        setLabelText(QString::fromStdString(words::surveying_text()));
        return;
    }
    const words::run_tally::state now = tally_.now();
    if (expected_.files > 0)
        setValue(static_cast<int>(words::progress_fraction(now.files_done, expected_.files,
                                                           now.bytes_in_file, now.file_size) *
                                  bar_steps));
    std::string name;
    if (const auto known = names_.find(now.current); known != names_.end())
        name = known->second;
    else
        name = words::utf8_of(now.current.filename());
    const QString shown_name =
        QFontMetrics(font()).elidedText(QString::fromStdString(name), Qt::ElideMiddle, name_width);
    const std::optional<std::uint64_t> left =
        words::seconds_left({now.files_done, expected_.files, now.bytes_done, expected_.bytes,
                             static_cast<double>(clock_.elapsed()) / 1000});
    setLabelText(QString::fromStdString(words::progress_text(kind_, now.files_done, expected_.files,
                                                             shown_name.toStdString(), left)));
}

void progress_dialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    stop();
}

void progress_dialog::reject() { stop(); }

}  // namespace gui
