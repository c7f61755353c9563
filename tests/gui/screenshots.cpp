// Pictures of the window and each of its dialogs, as a person sees them, for the README:
// gui_screenshots FOLDER writes one PNG per dialog there. Run by screenshots.sh under Xvfb.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "ask.h"
#include "progress.h"
#include "texts.h"
#include "window.h"

namespace {

// Builds the window and its dialogs with made-up contents and writes a picture of each to the
// folder named on the command line. main sets up each state in turn. The pictures go through save,
// which shows a widget, lets events run and grabs it, while shoot also destroys the dialog
// afterwards. wait_ms runs a real event loop instead of sleeping, because layout, painting and
// timers only advance while events are handled. The folder is a shared variable that main must
// fill before the first save.
void wait_ms(int ms) {
    QEventLoop settling;
    QTimer::singleShot(ms, &settling, &QEventLoop::quit);
    settling.exec();
}

QString folder;

// The format follows from the .png suffix, and a picture that cannot be written aborts the whole
// run. The widget is still visible on return, so the caller hides or destroys it.
void save(QWidget* widget, const QString& name) {
    widget->show();
    widget->raise();
    wait_ms(300);
    const QString file = QDir(folder).filePath(name + ".png");
    if (!widget->grab().save(file)) qFatal("cannot write %s", qPrintable(file));
}

// Takes ownership, so the dialog is gone on return and cannot linger over the next picture.
template <typename Dialog>
void shoot(std::unique_ptr<Dialog> dialog, const QString& name) {
    save(dialog.get(), name);
}

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) qFatal("usage: gui_screenshots FOLDER");
    folder = QString::fromLocal8Bit(argv[1]);
    // The result is not checked here: a folder that cannot be made ends the run at the first save.
    QDir().mkpath(folder);
    gui::speak_chinese(app);

    const std::unique_ptr<QWidget> window = gui::build();
    gui::e1->setText("/home/李雷/文档/日记.txt");
    gui::e2->setText("春眠不觉晓");
    save(window.get(), "window");
    gui::eye->trigger();
    save(window.get(), "window-password-shown");
    // The second trigger undoes the first.
    gui::eye->trigger();

    // Kept in a variable, unlike most dialogs here, because the text must be entered before shoot
    // takes it over.
    auto confirm = gui::ask::build_password(
        "加密", qt(words::confirm_password_text("/home/李雷/文档", true, 12, 3565158)));
    confirm->setTextValue("春眠不觉晓");
    shoot(std::move(confirm), "confirm-password");
    shoot(gui::ask::build_notice(QMessageBox::Warning, qt(std::string(words::error_title)),
                                 qt(words::password_mismatch_text())),
          "password-mismatch");
    shoot(gui::ask::build_notice(QMessageBox::Warning, qt(std::string(words::error_title)),
                                 qt(words::no_path_text(words::run_kind::encrypt))),
          "no-path");

    aes::survey wrong;
    wrong.looking_right = 0;
    wrong.looking_wrong = 12;
    shoot(gui::ask::build_question(QMessageBox::Warning, words::wrong_password_question(wrong)),
          "wrong-password");
    shoot(gui::ask::build_question(QMessageBox::Warning, words::double_encryption_question(3)),
          "encrypt-again");
    shoot(gui::ask::build_question(QMessageBox::Question,
                                   words::decrypt_by_name_question("日记.txt", {"pykhiaxm.pk"})),
          "decrypt-by-name");

    shoot(gui::ask::build_notice(QMessageBox::Information, qt(std::string(words::notice_title)),
                                 qt(words::finished_text({words::run_kind::encrypt, 12, {}}))),
          "encrypted");
    // One entry for each of three reasons; only the folder that cannot be listed carries a system
    // error text. strerror follows the process locale, so its wording can differ between machines.
    const std::vector<aes::passed_over> passed = {
        {"/home/李雷/文档/下载", aes::passed_over::why::link_to_folder, ""},
        {"/home/李雷/文档/管道", aes::passed_over::why::special_file, ""},
        {"/home/李雷/文档/私人", aes::passed_over::why::unlistable_folder, std::strerror(EACCES)}};
    shoot(gui::ask::build_notice(QMessageBox::Warning, qt(std::string(words::notice_title)),
                                 qt(words::finished_text({words::run_kind::encrypt, 10, passed}))),
          "passed-over");
    const aes::error failure(aes::errc::disk_full, "/home/李雷/文档/照片/2024 春节.mp4",
                             std::strerror(ENOSPC), aes::operation::write);
    shoot(gui::ask::build_notice(
              QMessageBox::Warning, qt(std::string(words::error_title)),
              qt(words::failure_text(words::run_kind::encrypt, failure, failure.path(), 37))),
          "failure");

    // Stands in for a run in progress: 37 files finished and a 38th begun, with 300 of its 700 MiB
    // done. No worker thread is needed, since the tally is fed directly.
    std::stop_source stop;
    words::run_tally tally(stop.get_token());
    for (int i = 0; i < 37; ++i) {
        tally.file_started("/home/李雷/文档/a.txt");
        tally.file_finished("/home/李雷/文档/a.txt");
    }
    tally.file_started("/home/李雷/文档/照片/2024 春节.mp4");
    tally.bytes_done(300 << 20, 700 << 20);
    {
        // The inner block destroys the dialog before the tally and stop source it was built from.
        gui::progress_dialog progress(words::run_kind::encrypt, tally, stop, {120, 2000u << 20});
        wait_ms(1100);  // long enough for an estimate of the time left
        progress.refresh();
        save(&progress, "progress");
        progress.hide();
    }
    shoot(gui::ask::build_question(QMessageBox::Question,
                                   words::stop_and_quit_question(words::run_kind::encrypt)),
          "close-during-run");

    // A child of the window living on the stack: declared later, it is destroyed first and so
    // leaves its parent before the parent could delete it.
    QFileDialog choose(window.get(), "请选择一个要加解密的文件", QDir::rootPath(), "* (*)");
    choose.setOption(QFileDialog::HideNameFilterDetails);
    choose.resize(640, 400);
    save(&choose, "choose-file");

    // The window with a large system font: the layout grows with it.
    for (const int points : {18, 20}) {
        // The font is set before building, so the new window is laid out with it from the start.
        // Sizes are absolute: the second round gives 20 points, not 38.
        QFont large = QApplication::font();
        large.setPointSize(points);
        QApplication::setFont(large);
        const std::unique_ptr<QWidget> grown = gui::build();
        gui::e1->setText("/home/李雷/文档/日记.txt");
        gui::e2->setText("春眠不觉晓");
        save(grown.get(), QString("window-%1pt").arg(points));
    }
    return 0;
}
