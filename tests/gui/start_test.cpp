// The window started with a path on its command line, in process and as the installed program.
#include "start.h"

#include <QProcess>

#include "arguments.h"
#include "fixture.h"

// Checks how a command line becomes the window's starting state, first by calling gui::start_on in
// process and then by running the installed program. The in-process tests are table driven: each
// _data slot supplies rows to the slot of the same name, and init and cleanup run around every
// row. Relative paths depend on the process's current folder, so init moves into a temporary one
// and cleanup moves back.
class start_test : public QObject {
    Q_OBJECT

  private:
    window_fixture fixture_;
    QTemporaryDir working_;
    QString before_;

  private slots:
    void init() {
        QVERIFY(fixture_.open());
        // Read before the switch, as cleanup has no other record of where to return.
        before_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(working_.path()));
    }
    void cleanup() {
        QDir::setCurrent(before_);
        fixture_.close();
    }

    // "@" stands for the working folder, absolute.
    void a_path_fills_the_field_made_absolute_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("field");
        QTest::newRow("none") << QStringList{} << "";
        QTest::newRow("absolute, as given") << QStringList{"/srv/a b/资料"} << "/srv/a b/资料";
        QTest::newRow("absolute, doubled and trailing slashes")
            << QStringList{"//srv//a/"} << "/srv/a";
        QTest::newRow("relative") << QStringList{"私人/a.txt"} << "@/私人/a.txt";
        QTest::newRow("the working folder") << QStringList{"."} << "@";
        QTest::newRow("dot parts dropped") << QStringList{"./a/./b/."} << "@/a/b";
        // Removing "a/.." as text would name another place when a is a symbolic link, so the dots
        // must survive.
        QTest::newRow("dot-dot kept for the file system to resolve")
            << QStringList{"../x"} << "@/../x";
        QTest::newRow("a name starting with a dash, reached by ./")
            << QStringList{"./-n"} << "@/-n";
        QTest::newRow("a container") << QStringList{"qwhzbkra.pk"} << "@/qwhzbkra.pk";
    }
    void a_path_fills_the_field_made_absolute() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, field);
        const std::optional<std::string> refusal = gui::start_on(arguments);
        // The message may be evaluated even when the check passes, so the conditional avoids
        // dereferencing an empty optional.
        QVERIFY2(!refusal, refusal ? refusal->c_str() : "");
        // Every "@" is replaced, so "@/a/b" becomes the current folder followed by /a/b, and no
        // row can expect a literal "@". currentPath is used because it may differ from
        // working_.path() when the temporary folder is reached through a link.
        QCOMPARE(gui::v(), QString(field).replace('@', QDir::currentPath()));
        QCOMPARE(gui::v1(), QString());
    }

    void other_arguments_are_refused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("why");
        QTest::newRow("two paths") << QStringList{"/a", "/b"} << "却给了 2 个";
        QTest::newRow("an option") << QStringList{"--help"} << "“--help”像是选项";
        QTest::newRow("a lone dash") << QStringList{"-"} << "“-”像是选项";
        // The advice in this refusal matches the "./-n" row above, where that spelling is
        // accepted.
        QTest::newRow("a short option") << QStringList{"-d"} << "请写成 ./-d";
        QTest::newRow("an empty path") << QStringList{""} << "路径是空的";
    }
    void other_arguments_are_refused() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, why);
        const std::optional<std::string> refusal = gui::start_on(arguments);
        // A failed QVERIFY returns from the slot, so the dereference below is reached only with a
        // value.
        QVERIFY(refusal);
        const QString text = QString::fromStdString(*refusal);
        QVERIFY2(text.contains(why), qPrintable(text));
        QVERIFY2(text.contains("用法：pklock [文件或文件夹的路径]"), qPrintable(text));
        // A refused command line must leave the field empty.
        QCOMPARE(gui::v(), QString());
    }

    // The program itself: a refusal goes to the terminal with status 2 and no window stays up;
    // a path starts the window, which runs until it is closed.
    void the_program_refuses_on_the_terminal_and_starts_on_a_path() {
        QProcess refused;
        refused.start(PKLOCK_PROGRAM, {"--help"});
        QVERIFY(refused.waitForFinished(20000));
        // Checked first because the exit code means nothing after a crash.
        QCOMPARE(refused.exitStatus(), QProcess::NormalExit);
        QCOMPARE(refused.exitCode(), 2);
        const QString said = QString::fromUtf8(refused.readAllStandardError());
        // Qt may warn before it, about the session.
        const QString refusal = QString::fromStdString(*words::arguments_refusal({"--help"}));
        // The expected text comes from the same function as the in-process wording, so rewording
        // it needs no change here.
        QVERIFY2(said.endsWith("pklock: " + refusal + "\n"), qPrintable(said));

        QProcess started;
        started.start(PKLOCK_PROGRAM, {working_.path()});
        QVERIFY(started.waitForStarted());
        // Here a timeout is the success: the program must still be running after 1.5 seconds. If
        // it ended early, its error output becomes the failure message.
        QVERIFY2(!started.waitForFinished(1500), started.readAllStandardError().constData());
        started.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while it
        // still runs.
        started.waitForFinished();
    }
};

QTEST_MAIN(start_test)
#include "start_test.moc"
