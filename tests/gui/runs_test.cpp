// Encrypting and decrypting through the window's buttons, end to end on temporary folders: the
// notices, the failures, and cancelling a long run.
#include <QDirIterator>
#include <QFileDialog>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <memory>

#include "fs.h"
#include "modal_script.h"
#include "window.h"

namespace {

bool put(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file under root: its path relative to root, and its bytes.
QMap<QString, QByteArray> snapshot(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(file.fileName()));
        files.insert(QDir(root).relativeFilePath(file.fileName()), file.readAll());
    }
    return files;
}

bool is_container_name(const QString& relative) {
    static const QRegularExpression name("^[a-z]{8}\\.pk$");
    return name.match(QFileInfo(relative).fileName()).hasMatch();
}

// A snapshot as decryption gives it back: a container keeps whole 16-byte blocks, so every
// restored file ends padded with spaces to a multiple of 16 bytes.
QMap<QString, QByteArray> padded_to_blocks(QMap<QString, QByteArray> files) {
    for (QByteArray& bytes : files) bytes.append((16 - bytes.size() % 16) % 16, ' ');
    return files;
}

// How many files each folder of a snapshot holds.
QMap<QString, int> files_per_folder(const QMap<QString, QByteArray>& files) {
    QMap<QString, int> count;
    for (const QString& relative : files.keys()) ++count[QFileInfo(relative).path()];
    return count;
}

// Presses a choose button and picks path in its dialog.
bool choose(QPushButton* button, const QString& path) {
    modal_script script;
    script.then<QFileDialog>([&](QFileDialog* dialog) { pick(dialog, path); });
    QTest::mouseClick(button, Qt::LeftButton);
    return script.played();
}

// Presses a button whose action ends in a notice, and reads the notice.
bool press(QPushButton* button, notice& seen) {
    modal_script script;
    script.then<QMessageBox>(read_and_dismiss(seen));
    QTest::mouseClick(button, Qt::LeftButton);
    return script.played();
}

}  // namespace

class runs_test : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QWidget> window_;

  private slots:
    void init() {
        window_ = gui::build();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() {
        window_.reset();
        aes::fs::set_fault_hook(nullptr);
    }

    void round_trip_through_the_buttons_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("a file") << false;
        QTest::newRow("a folder tree") << true;
    }
    void round_trip_through_the_buttons() {
        QFETCH(bool, folder);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.filePath("我的文件");
        QVERIFY(put(root + "/笔记 1.txt", "hello 世界\n"));
        if (folder) {
            QByteArray binary;
            for (int i = 0; i < 5000; ++i) binary.append(char(i * 7));
            QVERIFY(put(root + "/empty", ""));
            QVERIFY(put(root + "/子/深/data.bin", binary));
            QVERIFY(put(root + "/子/pk.txt", "a name with pk in it, not a container"));
        }
        const QMap<QString, QByteArray> before = snapshot(root);
        const QString target = folder ? root : root + "/笔记 1.txt";
        QPushButton* choose_button = folder ? gui::b1 : gui::b2;

        QVERIFY(choose(choose_button, target));
        QCOMPARE(gui::e1->text(), target);
        gui::e2->setText("密码 pass");
        notice seen;
        QVERIFY(press(gui::b3, seen));
        QCOMPARE(seen.title, QString("提示"));
        QCOMPARE(seen.text, QString("加密完成请牢记密码否则无法解密"));
        QCOMPARE(seen.icon, QMessageBox::Information);
        const QMap<QString, QByteArray> encrypted = snapshot(root);
        for (const QString& relative : encrypted.keys())
            QVERIFY2(is_container_name(relative), qPrintable(relative));
        QCOMPARE(files_per_folder(encrypted), files_per_folder(before));
        QCOMPARE(gui::e1->text(), target);  // both fields keep their texts for the next run
        QCOMPARE(gui::e2->text(), QString("密码 pass"));

        const QString back = folder ? root : root + "/" + encrypted.firstKey();
        QVERIFY(choose(choose_button, back));
        QVERIFY(press(gui::b4, seen));
        QCOMPARE(seen.title, QString("提示"));
        QCOMPARE(seen.text, QString("解密完成"));
        QCOMPARE(snapshot(root), padded_to_blocks(before));
    }

    // A run with nothing to do is a run that finished.
    void nothing_to_do_still_ends_in_the_notice_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("finished");
        QTest::newRow("encrypting an empty folder") << true << "加密完成请牢记密码否则无法解密";
        QTest::newRow("decrypting a folder without containers") << false << "解密完成";
    }
    void nothing_to_do_still_ends_in_the_notice() {
        QFETCH(bool, encrypt);
        QFETCH(QString, finished);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (!encrypt) QVERIFY(put(dir.filePath("子/plain.txt"), "not a container"));
        const QMap<QString, QByteArray> before = snapshot(dir.path());
        gui::e1->setText(dir.path());
        gui::e2->setText("pw");
        notice seen;
        QVERIFY(press(encrypt ? gui::b3 : gui::b4, seen));
        QCOMPARE(seen.title, QString("提示"));
        QCOMPARE(seen.text, finished);
        QCOMPARE(snapshot(dir.path()), before);
    }

    // A failed run says what went wrong and where, changes nothing, and leaves the window as it
    // was.
    void failure_is_told_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("path");  // under the test's folder, which holds a.txt
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("failing_operation");
        QTest::addColumn<int>("system_error");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("shown_path");  // under the test's folder; "-" for none

        const auto row = [](const char* name, bool encrypt, QString path, QString password,
                            QString failing_operation, int system_error, QString said,
                            QString shown_path) {
            QTest::newRow(name) << encrypt << path << password << failing_operation << system_error
                                << said << shown_path;
        };
        const QString refused = "密码不可用";
        row("empty password", true, "a.txt", "", "", 0, refused, "-");
        row("password of 33 bytes", true, "a.txt", "一二三四五六七八九十壹", "", 0, refused, "-");
        row("nothing at the path", true, "不存在.txt", "pw", "", 0, "找不到这个文件或文件夹",
            "不存在.txt");
        row("empty path", true, "", "pw", "", 0, "没有填写路径", "-");
        row("decrypting a plain file", false, "a.txt", "pw", "", 0, "这不是加密后的文件", "a.txt");
        row("no access", true, "a.txt", "pw", "open", EACCES, "没有访问权限", "a.txt");
        row("disk full", true, "a.txt", "pw", "write", ENOSPC, "磁盘空间不足", "a.txt");
    }
    void failure_is_told() {
        QFETCH(bool, encrypt);
        QFETCH(QString, path);
        QFETCH(QString, password);
        QFETCH(QString, failing_operation);
        QFETCH(int, system_error);
        QFETCH(QString, said);
        QFETCH(QString, shown_path);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(put(dir.filePath("a.txt"), "secret contents"));
        const QMap<QString, QByteArray> before = snapshot(dir.path());
        const QString field = path.isEmpty() ? QString() : dir.filePath(path);
        const aes::operation failing =
            failing_operation == "open" ? aes::operation::open : aes::operation::write;
        if (system_error != 0)
            aes::fs::set_fault_hook([=](const aes::fs::call& c) {
                return c.what == failing ? system_error : 0;
            });

        gui::e1->setText(field);
        gui::e2->setText(password);
        notice seen;
        QVERIFY(press(encrypt ? gui::b3 : gui::b4, seen));

        QCOMPARE(seen.title, QString("错误"));
        QCOMPARE(seen.icon, QMessageBox::Warning);
        QVERIFY2(seen.text.startsWith(encrypt ? "加密失败" : "解密失败"), qPrintable(seen.text));
        QVERIFY2(seen.text.contains(said), qPrintable(seen.text));
        if (shown_path != "-")
            QVERIFY2(seen.text.contains(dir.filePath(shown_path)), qPrintable(seen.text));
        if (system_error != 0)
            QVERIFY2(seen.text.contains(QString::fromLocal8Bit(std::strerror(system_error))),
                     qPrintable(seen.text));
        QCOMPARE(snapshot(dir.path()), before);
        QVERIFY(gui::window->isEnabled());
        QCOMPARE(gui::e1->text(), field);
        QCOMPARE(gui::e2->text(), password);
    }

    void a_failed_run_leaves_the_window_ready() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(put(dir.filePath("a.txt"), "secret contents"));
        gui::e1->setText(dir.filePath("a.txt"));
        gui::e2->setText("");
        notice seen;
        QVERIFY(press(gui::b3, seen));
        QCOMPARE(seen.title, QString("错误"));

        gui::e2->setText("now a password");
        QVERIFY(press(gui::b3, seen));
        QCOMPARE(seen.text, QString("加密完成请牢记密码否则无法解密"));
        const QStringList names = snapshot(dir.path()).keys();
        QCOMPARE(names.size(), 1);
        QVERIFY(is_container_name(names.front()));
    }

    // A run of some seconds: the progress dialog comes up after the quiet half second, while the
    // window takes no input and stays open; its cancel button stops the run after the file in
    // hand.
    void cancelling_a_long_run() {
        const int total = 400;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (int i = 0; i < total; ++i)
            QVERIFY(put(dir.filePath(QString("f%1.txt").arg(i, 3, 10, QChar('0'))), "x"));
        gui::e1->setText(dir.path());
        gui::e2->setText("pw");

        qint64 shown_after_ms = -1;
        bool window_enabled_during_run = true;
        bool window_closed_during_run = true;
        bool progress_stays_after_cancel = false;
        QString progress_text;
        notice seen;
        QElapsedTimer clock;
        modal_script script;
        script
            .then<QProgressDialog>([&](QProgressDialog* progress) {
                shown_after_ms = clock.elapsed();
                window_enabled_during_run = gui::window->isEnabled();
                window_closed_during_run = gui::window->close();
                progress_text = progress->labelText();
                progress->findChild<QPushButton*>()->click();
                progress_stays_after_cancel = progress->isVisible();
            })
            .then<QMessageBox>(read_and_dismiss(seen));
        clock.start();
        QTest::mouseClick(gui::b3, Qt::LeftButton);
        QVERIFY(script.played());

        QVERIFY2(shown_after_ms >= 450, qPrintable(QString::number(shown_after_ms)));
        QVERIFY(!window_enabled_during_run);
        QVERIFY(!window_closed_during_run);
        QVERIFY(progress_stays_after_cancel);  // until the file in hand is done
        const QRegularExpressionMatch progress =
            QRegularExpression("^已处理 \\d+ 个文件\n正在处理：f\\d{3}\\.txt$")
                .match(progress_text);
        QVERIFY2(progress.hasMatch(), qPrintable(progress_text));

        QCOMPARE(seen.title, QString("提示"));
        const QRegularExpressionMatch told =
            QRegularExpression("^加密已取消：已处理 (\\d+) 个文件").match(seen.text);
        QVERIFY2(told.hasMatch(), qPrintable(seen.text));
        const int done = told.captured(1).toInt();
        QVERIFY2(done > 0 && done < total, qPrintable(seen.text));
        int containers = 0;
        for (const QString& name : snapshot(dir.path()).keys())
            containers += is_container_name(name);
        QCOMPARE(containers, done);
        QCOMPARE(snapshot(dir.path()).size(), total);
        QVERIFY(gui::window->isEnabled());
    }
};

QTEST_MAIN(runs_test)
#include "runs_test.moc"
