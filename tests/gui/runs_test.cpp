// Encrypting and decrypting through the window's buttons, end to end on temporary folders: the
// guards before a run, the notices after it, the failures, and stopping a run.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "fixture.h"

namespace {

// How many files each folder of a snapshot holds.
std::map<std::string, int> files_per_folder(const tree& files) {
    std::map<std::string, int> count;
    for (const auto& [relative, bytes] : files)
        ++count[std::filesystem::path(relative).parent_path().generic_string()];
    return count;
}

// Presses a run's button with the password typed and, for encrypting, typed again.
void press(QPushButton* button, const QString& path, const QString& password) {
    gui::e1->setText(path);
    gui::e2->setText(password);
    if (button == gui::b3) gui::ask::set_next_password(password);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Makes each file of a run take at least a few milliseconds, so that a run of some hundred
// small files outlasts the progress dialog's quiet half second on any disk.
void slow_down_each_file() {
    aes::fs::set_fault_hook([](const aes::fs::call& c) {
        if (c.what == aes::operation::move)
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        return 0;
    });
}

// Files of ordinary lengths (not multiples of 16), as a person's text files are.
void put_ordinary_files(const QString& root, int count) {
    for (int i = 0; i < count; ++i)
        QVERIFY(put(root + QString("/笔记 %1.txt").arg(i),
                    QByteArray("第 ") + QByteArray::number(i) + " 天的笔记\n"));
}

// Whether the engine's encryption that leaves containers out does so: the window's choice
// of it is checked by its effect only where it does.
bool engine_leaves_containers_out() {
    QTemporaryDir dir;
    if (!dir.isValid() || !put(dir.filePath("a.txt"), "a")) return false;
    aes::encode(dir.path().toStdString(), "pw");
    const tree once = snapshot(dir.path());
    aes::encode_skipping_containers(dir.path().toStdString(), "pw");
    return snapshot(dir.path()) == once;
}

}  // namespace

class runs_test : public QObject {
    Q_OBJECT

  private:
    window_fixture fixture_;

  private slots:
    void init() { QVERIFY(fixture_.open()); }
    void cleanup() { fixture_.close(); }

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
        const tree before = snapshot(root);
        const QString target = folder ? root : root + "/笔记 1.txt";

        gui::ask::set_next_file_name(target);
        QTest::mouseClick(folder ? gui::b1 : gui::b2, Qt::LeftButton);
        QCOMPARE(gui::e1->text(), target);
        gui::e2->setText("密码 pass");
        gui::ask::set_next_password("密码 pass");
        QTest::mouseClick(gui::b3, Qt::LeftButton);
        QCOMPARE(kinds_shown(), QStringList({folder ? "folder" : "file", "password", "notice"}));
        // The second entry shows what is at stake: the target, its folder, files and bytes.
        const QString stake = folder ? "请再次输入密码\n要加密的文件夹：我的文件\n所在位置：" +
                                           dir.path() + "\n将加密 4 个文件，共 4.9 KB。"
                                     : "请再次输入密码\n要加密的文件：笔记 1.txt\n所在位置：" +
                                           root + "\n将加密 1 个文件，共 13 字节。";
        QCOMPARE(gui::ask::seen()[1].text, stake);
        QCOMPARE(last_shown().title, QString("提示"));
        QCOMPARE(last_shown().icon, QMessageBox::Information);
        QCOMPARE(last_shown().text,
                 QString("加密完成请牢记密码否则无法解密\n已加密 %1 个文件。").arg(before.size()));
        const tree encrypted = snapshot(root);
        for (const auto& [relative, bytes] : encrypted)
            QVERIFY2(is_container_name(relative), relative.c_str());
        QCOMPARE(files_per_folder(encrypted), files_per_folder(before));
        QCOMPARE(gui::e1->text(), target);  // both fields keep their texts for the next run
        QCOMPARE(gui::e2->text(), QString("密码 pass"));

        // No second entry for decrypting; the right password raises no warning.
        gui::e1->setText(folder ? root : root + "/" + gui::qt(encrypted.begin()->first));
        QTest::mouseClick(gui::b4, Qt::LeftButton);
        QCOMPARE(kinds_shown().mid(3), QStringList("notice"));
        QCOMPARE(last_shown().title, QString("提示"));
        QCOMPARE(last_shown().text, QString("解密完成\n已解密 %1 个文件。").arg(before.size()));
        QCOMPARE(snapshot(root), padded_to_blocks(before));
    }

    // A run with nothing to do is a run that finished, and says so.
    void nothing_to_do_is_told_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("told");
        QTest::newRow("encrypting an empty folder")
            << true << "加密完成请牢记密码否则无法解密\n没有找到要加密的文件。";
        QTest::newRow("decrypting a folder without containers")
            << false << "解密完成\n没有找到要解密的文件。";
    }
    void nothing_to_do_is_told() {
        QFETCH(bool, encrypt);
        QFETCH(QString, told);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (!encrypt) QVERIFY(put(dir.filePath("子/plain.txt"), "not a container"));
        const tree before = snapshot(dir.path());
        press(encrypt ? gui::b3 : gui::b4, dir.path(), "pw");
        QCOMPARE(last_shown().title, QString("提示"));
        QCOMPARE(last_shown().text, told);
        QCOMPARE(snapshot(dir.path()), before);
    }

    // A failed run (or one refused before it starts) says what went wrong and where, in
    // Chinese, changes nothing, and leaves the window as it was.
    void failure_is_told_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("path");  // under the test's folder, which holds a.txt
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("failing_operation");
        QTest::addColumn<int>("system_error");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("shown_path");  // under the test's folder; "-" for none
        QTest::addColumn<QString>("focused");     // the field to correct afterwards; "-" for none

        const auto row = [](const char* name, bool encrypt, QString path, QString password,
                            QString failing_operation, int system_error, QString said,
                            QString shown_path, QString focused) {
            QTest::newRow(name) << encrypt << path << password << failing_operation << system_error
                                << said << shown_path << focused;
        };
        row("empty password", true, "a.txt", "", "", 0, "请输入密码：密码不能为空。", "-", "e2");
        row("password of 33 bytes", false, "a.txt", "一二三四五六七八九十壹", "", 0, "密码太长",
            "-", "e2");
        row("nothing at the path", true, "不存在.txt", "pw", "", 0,
            "加密失败：找不到这个文件或文件夹", "不存在.txt", "e1");
        row("nothing at the path, no container stores its name", false, "不存在.txt", "pw", "", 0,
            "解密失败：找不到这个文件或文件夹", "不存在.txt", "e1");
        row("empty path", true, "", "pw", "", 0, "请先填写要加密的文件或文件夹：", "-", "e1");
        row("empty path, empty password", false, "", "", "", 0, "请先填写要解密的文件或文件夹：",
            "-", "e1");
        row("decrypting a plain file", false, "a.txt", "pw", "", 0, "解密失败：这不是加密后的文件",
            "a.txt", "-");
        row("no access", true, "a.txt", "pw", "open", EACCES, "加密失败：没有访问权限\n文件：",
            "a.txt", "-");
        row("disk full", true, "a.txt", "pw", "write", ENOSPC, "加密失败：磁盘空间不足\n文件：",
            "a.txt", "-");
    }
    void failure_is_told() {
        QFETCH(bool, encrypt);
        QFETCH(QString, path);
        QFETCH(QString, password);
        QFETCH(QString, failing_operation);
        QFETCH(int, system_error);
        QFETCH(QString, said);
        QFETCH(QString, shown_path);
        QFETCH(QString, focused);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(put(dir.filePath("a.txt"), "secret contents"));
        const tree before = snapshot(dir.path());
        const QString field = path.isEmpty() ? QString() : dir.filePath(path);
        const aes::operation failing =
            failing_operation == "open" ? aes::operation::open : aes::operation::write;
        if (system_error != 0)
            aes::fs::set_fault_hook(
                [=](const aes::fs::call& c) { return c.what == failing ? system_error : 0; });

        press(encrypt ? gui::b3 : gui::b4, field, password);

        const QString text = last_shown().text;
        QCOMPARE(last_shown().title, QString("错误"));
        QCOMPARE(last_shown().icon, QMessageBox::Warning);
        QVERIFY2(text.startsWith(said), qPrintable(text));
        if (shown_path != "-") QVERIFY2(text.contains(dir.filePath(shown_path)), qPrintable(text));
        if (system_error != 0) {
            // The step in Chinese and the system's own message, not the engine's English note.
            QVERIFY2(text.contains("\n出错的操作："), qPrintable(text));
            QVERIFY2(text.contains("\n系统提示：" + QString::fromUtf8(std::strerror(system_error))),
                     qPrintable(text));
            QVERIFY2(!text.contains(QRegularExpression("[a-z]+ for [a-z]+:")), qPrintable(text));
        }
        QCOMPARE(snapshot(dir.path()), before);
        QVERIFY(gui::b3->isEnabled());
        if (focused != "-")
            QCOMPARE(QApplication::focusWidget(), focused == "e1" ? gui::e1 : gui::e2);
        QCOMPARE(gui::e1->text(), field);
        QCOMPARE(gui::e2->text(), password);
    }

    // Encrypting asks for the password again; a mismatch starts nothing, nor does a cancel.
    void encrypting_confirms_the_password_data() {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("again");
        QTest::newRow("typed differently") << false << "pass word";
        QTest::newRow("entry cancelled") << true << "";
    }
    void encrypting_confirms_the_password() {
        QFETCH(bool, cancelled);
        QFETCH(QString, again);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(put(dir.filePath("a.txt"), "secret contents"));
        const tree before = snapshot(dir.path());
        gui::e1->setText(dir.path());
        gui::e2->setText("password");
        gui::ask::set_next_password(cancelled ? std::nullopt : std::optional<QString>(again));
        QTest::mouseClick(gui::b3, Qt::LeftButton);

        QCOMPARE(gui::ask::seen().front().what, gui::ask::shown::kind::password);
        if (cancelled) {
            QCOMPARE(kinds_shown(), QStringList("password"));
        } else {
            QCOMPARE(kinds_shown(), QStringList({"password", "notice"}));
            QCOMPARE(last_shown().title, QString("错误"));
            QCOMPARE(last_shown().text, QString("两次输入的密码不一致，没有加密。请重新输入。"));
            // The password is what to type again, not the path.
            QCOMPARE(QApplication::focusWidget(), gui::e2);
        }
        QCOMPARE(snapshot(dir.path()), before);
    }

    // Before decrypting under a password the containers don't look right under, a warning
    // says how many look wrong; 取消 (the default) keeps the containers, 继续解密 goes on.
    // The right password decrypts without a word.
    void wrong_password_is_warned_of_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<bool>("go_on");
        QTest::newRow("wrong password, cancelled") << "wrong" << true << false;
        QTest::newRow("wrong password, decrypted anyway") << "wrong" << true << true;
        QTest::newRow("right password") << "right" << false << false;
    }
    void wrong_password_is_warned_of() {
        QFETCH(QString, password);
        QFETCH(bool, warned);
        QFETCH(bool, go_on);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        put_ordinary_files(dir.path(), 5);
        const tree before = snapshot(dir.path());
        press(gui::b3, dir.path(), "right");
        const tree encrypted = snapshot(dir.path());
        QCOMPARE(containers_in(encrypted), 5);

        gui::ask::set_next_answer(go_on ? gui::ask::answer::go : gui::ask::answer::stay);
        const int shown_before = int(gui::ask::seen().size());
        press(gui::b4, dir.path(), password);
        const QStringList kinds = kinds_shown().mid(shown_before);
        if (!warned) {
            QCOMPARE(kinds, QStringList("notice"));
            QCOMPARE(snapshot(dir.path()), padded_to_blocks(before));
            return;
        }
        const gui::ask::shown& warning = gui::ask::seen()[shown_before];
        QCOMPARE(warning.what, gui::ask::shown::kind::question);
        QCOMPARE(warning.icon, QMessageBox::Warning);
        QVERIFY2(warning.text.contains("在 5 个加密文件中，有 5 个"), qPrintable(warning.text));
        QCOMPARE(warning.go, QString("继续解密"));
        QCOMPARE(warning.stay, QString("取消"));
        if (!go_on) {
            QCOMPARE(kinds, QStringList("question"));
            QCOMPARE(snapshot(dir.path()), encrypted);
        } else {
            QCOMPARE(kinds, QStringList({"question", "notice"}));
            QVERIFY(last_shown().text.startsWith("解密完成"));
            QCOMPARE(containers_in(snapshot(dir.path())), 0);
        }
    }

    // Encrypting where containers are already (a run stopped part-way) asks before the password
    // is typed again: encrypt only the files not yet encrypted, all of them again (they then need
    // two decryptions), or 取消, the default.
    void encrypting_containers_again_is_warned_of_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("confirmed");  // the stake shown; "" when not asked
        QTest::addColumn<int>("containers_kept");
        QTest::newRow("cancelled") << int(gui::ask::answer::stay) << "" << 1;
        QTest::newRow("only the rest")
            << int(gui::ask::answer::go) << "将加密 3 个文件，共 43 字节。" << 1;
        QTest::newRow("all again")
            << int(gui::ask::answer::other) << "将加密 4 个文件，共 125 字节。" << 0;
    }
    void encrypting_containers_again_is_warned_of() {
        QFETCH(int, answer);
        QFETCH(QString, confirmed);
        QFETCH(int, containers_kept);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        put_ordinary_files(dir.path(), 2);
        QVERIFY(put(dir.filePath("子/plain.txt"), "still plain"));
        QVERIFY(put(dir.filePath("a.txt"), "plain"));
        press(gui::b3, dir.filePath("子"), "pw");
        QCOMPARE(last_shown().what, gui::ask::shown::kind::notice);
        const tree once = snapshot(dir.path());
        QCOMPARE(containers_in(once), 1);
        std::string container;
        for (const auto& [name, bytes] : once)
            if (is_container_name(name)) container = name;

        gui::ask::set_next_answer(gui::ask::answer(answer));
        const int shown_before = int(gui::ask::seen().size());
        press(gui::b3, dir.path(), "pw");
        const gui::ask::shown& warning = gui::ask::seen()[shown_before];
        QCOMPARE(warning.what, gui::ask::shown::kind::question);
        QVERIFY2(warning.text.startsWith("这里已经有 1 个加密后的文件"), qPrintable(warning.text));
        QCOMPARE(warning.go, QString("只加密未加密的文件"));
        QCOMPARE(warning.other, QString("全部再加密一次"));
        QCOMPARE(warning.stay, QString("取消"));
        if (confirmed.isEmpty()) {
            QCOMPARE(kinds_shown().mid(shown_before), QStringList("question"));
            QCOMPARE(snapshot(dir.path()), once);
            return;
        }
        QCOMPARE(kinds_shown().mid(shown_before), QStringList({"question", "password", "notice"}));
        QVERIFY2(gui::ask::seen()[shown_before + 1].text.endsWith(confirmed),
                 qPrintable(gui::ask::seen()[shown_before + 1].text));
        const tree after = snapshot(dir.path());
        QCOMPARE(containers_in(after), 4);
        if (containers_kept == 1 && !engine_leaves_containers_out())
            QSKIP("the engine's encode_skipping_containers does not leave containers out yet");
        QCOMPARE(after.count(container) == 1 && after.at(container) == once.at(container),
                 containers_kept == 1);
        QCOMPARE(
            last_shown().text,
            QString("加密完成请牢记密码否则无法解密\n已加密 %1 个文件。").arg(4 - containers_kept));
    }

    // After encrypting 日记.txt the field still names it: 解密 offers its container.
    void decrypting_by_the_original_name() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString diary = dir.filePath("日记.txt");
        QVERIFY(put(diary, "今天下雨了。\n"));
        QVERIFY(put(dir.filePath("other.txt"), "another file"));
        const tree before = snapshot(dir.path());
        press(gui::b3, diary, "pw");
        QString container;
        for (const auto& [name, bytes] : snapshot(dir.path()))
            if (is_container_name(name)) container = gui::qt(name);
        QVERIFY(!container.isEmpty());
        QCOMPARE(gui::e1->text(), diary);

        gui::ask::set_next_answer(gui::ask::answer::go);
        const int shown_before = int(gui::ask::seen().size());
        QTest::mouseClick(gui::b4, Qt::LeftButton);
        QCOMPARE(kinds_shown().mid(shown_before), QStringList({"question", "notice"}));
        QCOMPARE(gui::ask::seen()[shown_before].text,
                 QString("日记.txt 已加密为 %1，要解密吗？").arg(container));
        QCOMPARE(last_shown().text, QString("解密完成\n已解密 1 个文件。"));
        tree expected = padded_to_blocks(before);
        expected["other.txt"] = "another file";
        QCOMPARE(snapshot(dir.path()), expected);
    }

    // A typed path with spaces, quotes, a file:// URL or a leading ~ is read as meant.
    void forgiving_paths() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(put(dir.filePath("我的 文件.txt"), "contents"));
        press(gui::b3, "  \"" + dir.filePath("我的 文件.txt") + "\" ", "pw");
        QCOMPARE(last_shown().title, QString("提示"));
        QCOMPARE(gui::e1->text(), dir.filePath("我的 文件.txt"));
        press(gui::b4, QUrl::fromLocalFile(dir.path()).toString(QUrl::FullyEncoded), "pw");
        QCOMPARE(last_shown().text, QString("解密完成\n已解密 1 个文件。"));
        QCOMPARE(gui::e1->text(), dir.path());
    }

#ifndef _WIN32  // a FIFO to pass over
    // Entries the engine passed over are reported, and the notice is a warning, not a plain
    // success.
    void passed_over_entries_are_reported() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(put(dir.filePath("a.txt"), "plain"));
        const QString fifo = dir.filePath("管道");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        press(gui::b3, dir.path(), "pw");
        QCOMPARE(last_shown().title, QString("提示"));
        QCOMPARE(last_shown().icon, QMessageBox::Warning);
        const QString text = last_shown().text;
        QVERIFY2(text.startsWith("加密完成请牢记密码否则无法解密\n已加密 1 个文件。\n\n有 1 "
                                 "项被跳过，没有处理：\n" +
                                 fifo + "（不是普通文件"),
                 qPrintable(text));
    }
#endif

    // The progress dialog comes up after a quiet half second and names the file in hand as the
    // user knows it: while decrypting, by the name its container stores.
    void progress_names_files_as_the_user_does() {
        const int total = 100;
        const std::unique_ptr<QTemporaryDir> in_memory = memory_backed_dir();
        QTemporaryDir& dir = *in_memory;
        QVERIFY(dir.isValid());
        for (int i = 0; i < total; ++i)
            QVERIFY(put(dir.filePath(QString("f%1.txt").arg(i, 3, 10, QChar('0'))), "x"));
        press(gui::b3, dir.path(), "pw");
        QCOMPARE(containers_in(snapshot(dir.path())), total);

        slow_down_each_file();
        QElapsedTimer clock;
        qint64 shown_after_ms = -1;
        QString label;
        on_progress look([](gui::progress_dialog* progress) { return progress->value() > 0; },
                         [&](gui::progress_dialog* progress) {
                             shown_after_ms = clock.elapsed();
                             label = progress->labelText();
                         });
        clock.start();
        press(gui::b4, dir.path(), "pw");
        QVERIFY(look.acted());
        QVERIFY2(shown_after_ms >= 450, qPrintable(QString::number(shown_after_ms)));
        QVERIFY2(
            QRegularExpression("^已处理 \\d+ / 100 个文件\n正在解密：f\\d{3}\\.txt\n剩余时间：")
                .match(label)
                .hasMatch(),
            qPrintable(label));
        QCOMPARE(last_shown().text, QString("解密完成\n已解密 %1 个文件。").arg(total));
    }

    // 取消 stops a run inside a large file: the file stays as it was, no container is left.
    void cancelling_inside_a_large_file() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QByteArray large(24 << 20, '\0');
        for (int i = 0; i < large.size(); i += 4096) large[i] = char(i / 4096);
        QVERIFY(put(dir.filePath("大文件.bin"), large));
        const tree before = snapshot(dir.path());
        // Slow reads, so that the file takes some seconds.
        aes::fs::set_fault_hook([](const aes::fs::call& c) {
            if (c.what == aes::operation::read)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return 0;
        });
        int value = -1;
        int maximum = -1;
        QString label;
        on_progress cancel(
            [](gui::progress_dialog* progress) {
                return progress->maximum() > 0 && progress->value() > 0;
            },
            [&](gui::progress_dialog* progress) {
                value = progress->value();
                maximum = progress->maximum();
                label = progress->labelText();
                // As the 取消 button does: QProgressDialog::cancel() alone only resets the bar.
                emit progress->canceled();
            });
        press(gui::b3, dir.path(), "pw");
        QVERIFY(cancel.acted());
        QVERIFY2(value > 0 && value < maximum,
                 qPrintable(QString("%1 of %2").arg(value).arg(maximum)));
        QVERIFY2(label.startsWith("已处理 0 / 1 个文件\n正在加密：大文件.bin\n剩余时间："),
                 qPrintable(label));
        QCOMPARE(last_shown().text, QString("加密已取消：已处理 0 个文件，其余文件没有改动。"));
        QCOMPARE(snapshot(dir.path()), before);
    }

    // Closing the window during a run asks first, and the run holds after the file in hand while
    // the question is up; stopping then closes the window without a notice and without another
    // file done. Going on finishes the run.
    void closing_during_a_run_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stop and quit") << true;
        QTest::newRow("go on") << false;
    }
    void closing_during_a_run() {
        QFETCH(bool, stop);
        const int total = 100;
        const std::unique_ptr<QTemporaryDir> in_memory = memory_backed_dir();
        QTemporaryDir& dir = *in_memory;
        QVERIFY(dir.isValid());
        for (int i = 0; i < total; ++i)
            QVERIFY(put(dir.filePath(QString("f%1.txt").arg(i, 3, 10, QChar('0'))), "x"));
        slow_down_each_file();
        bool closed_at_once = true;
        bool inputs_enabled = true;
        int done_while_asked = -1;
        int done_when_answered = -1;
        gui::ask::set_next_answer(stop ? gui::ask::answer::go : gui::ask::answer::stay, [&] {
            QTest::qWait(100);  // the file in hand, some milliseconds long, is finished
            done_while_asked = containers_under(dir.path());
            QTest::qWait(300);  // time for dozens of files, were the run going on
            done_when_answered = containers_under(dir.path());
        });
        on_progress close_window([](gui::progress_dialog*) { return true; },
                                 [&](gui::progress_dialog*) {
                                     inputs_enabled = gui::b3->isEnabled();
                                     closed_at_once = fixture_.window()->close();
                                 });
        press(gui::b3, dir.path(), "pw");
        QVERIFY(close_window.acted());
        QVERIFY(!closed_at_once);
        QVERIFY(!inputs_enabled);
        QCOMPARE(gui::ask::seen()[1].what, gui::ask::shown::kind::question);
        QVERIFY2(
            gui::ask::seen()[1].text.startsWith("正在加密。要在当前文件处理完后停止并退出吗？"),
            qPrintable(gui::ask::seen()[1].text));

        QCOMPARE(done_when_answered, done_while_asked);
        QVERIFY2(done_when_answered < total, "the run was over before the question");

        const tree after = snapshot(dir.path());
        QCOMPARE(after.size(), total);  // every file whole: the original or its container
        if (stop) {
            QCOMPARE(kinds_shown(), QStringList({"password", "question"}));
            QVERIFY(!fixture_.window()->isVisible());
            QCOMPARE(containers_in(after), done_when_answered);
        } else {
            QCOMPARE(last_shown().text,
                     QString("加密完成请牢记密码否则无法解密\n已加密 %1 个文件。").arg(total));
            QVERIFY(fixture_.window()->isVisible());
            QCOMPARE(containers_in(after), total);
        }
    }
};

QTEST_MAIN(runs_test)
#include "runs_test.moc"
