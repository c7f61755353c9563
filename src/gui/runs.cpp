// jiami and jiemi: a run of the engine on its own thread, the progress dialog and the notices.
#include <QEventLoop>
#include <QFontMetrics>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <exception>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "aes.h"
#include "notice.h"
#include "path_text.h"
#include "window.h"

namespace gui {
namespace {

using engine_call = void (*)(const std::filesystem::path&, std::string_view, aes::observer*);

// How far a run has got, written by the run's thread and read by the window's.
class tally : public aes::observer {
  public:
    explicit tally(std::stop_token stop) : stop_(std::move(stop)) {}

    void file_started(const std::filesystem::path& file) override {
        const std::lock_guard hold(lock_);
        current_ = file;
    }
    void file_finished(const std::filesystem::path&) override { ++done_; }
    bool stop_requested() override { return stop_.stop_requested(); }

    int done() const { return done_; }
    std::filesystem::path current() const {
        const std::lock_guard hold(lock_);
        return current_;
    }

  private:
    std::stop_token stop_;
    std::atomic<int> done_ = 0;
    mutable std::mutex lock_;
    std::filesystem::path current_;
};

// A run shows progress only when it lasts longer than this.
constexpr int quiet_ms = 500;
constexpr int progress_refresh_ms = 100;

QString progress_text(const tally& so_far) {
    const QString name = to_text(so_far.current().filename());
    const QFontMetrics metrics(window->font());
    return QString("已处理 %1 个文件\n正在处理：%2")
        .arg(so_far.done())
        .arg(metrics.elidedText(name, Qt::ElideMiddle, 300));
}

// How a run ended: its failure (null when it finished), the file it was handling last and how
// many files it finished.
struct ending {
    std::exception_ptr failure;
    std::filesystem::path in_hand;
    int done = 0;
};

// Runs call on its own thread, so that the window keeps painting, and waits for it in a local
// event loop. After quiet_ms a modal progress dialog appears whose cancel button stops the run
// after the file in hand.
ending run_off_thread(engine_call call, const std::filesystem::path& target, const std::string& key,
                      const QString& title) {
    QEventLoop waiting;
    std::atomic<bool> over = false;
    std::exception_ptr failure;
    std::stop_source stop;
    tally so_far(stop.get_token());

    QProgressDialog progress(window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setRange(0, 0);  // the number of files ahead is unknown: a busy bar
    progress.setCancelButtonText("取消");
    // Stay up after a cancel, until the file in hand is finished and the run is over: the
    // dialog's own handling of canceled() would hide it.
    QObject::disconnect(&progress, &QProgressDialog::canceled, &progress, nullptr);
    QObject::connect(&progress, &QProgressDialog::canceled, [&] {
        stop.request_stop();
        progress.setLabelText("正在停止：等当前文件处理完……");
    });
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, [&] {
        if (!stop.stop_requested()) progress.setLabelText(progress_text(so_far));
    });
    refresh.start(progress_refresh_ms);
    QTimer::singleShot(quiet_ms, &progress, [&] {
        progress.setLabelText(progress_text(so_far));
        progress.show();
    });

    std::thread worker([&] {
        try {
            call(target, key, &so_far);
        } catch (...) {
            failure = std::current_exception();  // handed to the window's thread below
        }
        over = true;
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!over) waiting.exec();
    if (!over) stop.request_stop();  // the loop was left early: the application is quitting
    worker.join();
    return {failure, so_far.current(), so_far.done()};
}

void run(engine_call call, const QString& verb, const QString& finished) {
    const std::filesystem::path target = to_path(v());
    const std::string key = v1().toUtf8().toStdString();

    window->setEnabled(false);  // no edits and no second run until this one has ended
    const ending end = run_off_thread(call, target, key, "正在" + verb + "……");
    window->setEnabled(true);

    if (!end.failure) {
        QMessageBox::information(window, "提示", finished);
        return;
    }
    try {
        std::rethrow_exception(end.failure);
    } catch (const aes::error& e) {
        if (e.kind() == aes::errc::cancelled)
            QMessageBox::information(window, "提示", cancelled_text(verb, end.done));
        else
            QMessageBox::warning(window, "错误", failure_text(verb, e, end.in_hand, end.done));
    } catch (const std::exception& e) {
        QMessageBox::warning(window, "错误", verb + "失败：" + QString::fromLocal8Bit(e.what()));
    }
}

}  // namespace

void jiami() { run(aes::encode, "加密", "加密完成请牢记密码否则无法解密"); }

void jiemi() { run(aes::decode, "解密", "解密完成"); }

}  // namespace gui
