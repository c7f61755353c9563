// The window's widgets, the choose dialogs and dropping a file on the window.
#include "window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>

#include "modal_script.h"

namespace {

QWidget* widget_named(const QString& name) {
    const std::map<QString, QWidget*> widgets = {{"l1", gui::l1}, {"e1", gui::e1}, {"l2", gui::l2},
                                                 {"e2", gui::e2}, {"b1", gui::b1}, {"b2", gui::b2},
                                                 {"b3", gui::b3}, {"b4", gui::b4}};
    return widgets.at(name);
}

QString text_of(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
    return qobject_cast<QLineEdit*>(widget)->text();
}

}  // namespace

class window_test : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QWidget> window_;

  private slots:
    void init() {
        window_ = gui::build();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() { window_.reset(); }

    void window_is_fixed() {
        QCOMPARE(window_->windowTitle(), QString("文件加密软件"));
        QCOMPARE(window_->size(), QSize(310, 170));
        QCOMPARE(window_->minimumSize(), QSize(310, 170));
        QCOMPARE(window_->maximumSize(), QSize(310, 170));
        QVERIFY(!window_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    }

    void widget_stands_in_place_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPoint>("where");
        QTest::newRow("l1") << "l1"
                            << "待加密文件(或文件夹):" << QPoint(10, 10);
        QTest::newRow("e1") << "e1"
                            << "" << QPoint(150, 10);
        QTest::newRow("l2") << "l2"
                            << "请输入密码:" << QPoint(10, 30);
        QTest::newRow("e2") << "e2"
                            << "" << QPoint(149, 40);
        QTest::newRow("b1") << "b1"
                            << "选择文件夹" << QPoint(50, 70);
        QTest::newRow("b2") << "b2"
                            << "选择文件" << QPoint(150, 70);
        QTest::newRow("b3") << "b3"
                            << "加密" << QPoint(50, 120);
        QTest::newRow("b4") << "b4"
                            << "解密" << QPoint(150, 120);
    }
    void widget_stands_in_place() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QPoint, where);
        QWidget* widget = widget_named(name);
        QCOMPARE(widget->parentWidget(), window_.get());
        QVERIFY(widget->isVisible());
        QCOMPARE(text_of(widget), text);
        QCOMPARE(widget->pos(), where);
        QVERIFY2(window_->rect().contains(widget->geometry()), "inside the window");
        if (qobject_cast<QLabel*>(widget)) QCOMPARE(widget->size(), widget->sizeHint());
    }

    void widgets_do_not_overlap() {
        const QStringList names = {"l1", "e1", "l2", "e2", "b1", "b2", "b3", "b4"};
        for (const QString& a : names)
            for (const QString& b : names)
                if (a != b && widget_named(a)->geometry().intersects(widget_named(b)->geometry()))
                    QFAIL(qPrintable(a + " overlaps " + b));
    }

    void buttons_are_sized_in_text_units() {
        const QFontMetrics metrics(window_->font());
        const QSize size = gui::b1->size();
        for (QPushButton* button : {gui::b2, gui::b3, gui::b4}) QCOMPARE(button->size(), size);
        // Room for 8 average characters by one line, and no more than a frame around it.
        QVERIFY(size.width() >= 8 * metrics.averageCharWidth());
        QVERIFY(size.width() < 12 * metrics.averageCharWidth());
        QVERIFY(size.height() >= metrics.height());
        QVERIFY(size.height() < 2 * metrics.height());
    }

    void password_is_masked() {
        QCOMPARE(gui::e2->echoMode(), QLineEdit::Password);
        QCOMPARE(gui::e1->echoMode(), QLineEdit::Normal);
    }

    // Each choose button empties the field, opens its dialog and puts the choice in the field;
    // a cancelled dialog leaves the field empty.
    void choosing_fills_the_path_field_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("accept");
        QTest::newRow("file chosen") << false << true;
        QTest::newRow("file dialog cancelled") << false << false;
        QTest::newRow("folder chosen") << true << true;
        QTest::newRow("folder dialog cancelled") << true << false;
    }
    void choosing_fills_the_path_field() {
        QFETCH(bool, folder);
        QFETCH(bool, accept);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir("子文件夹"));
        QFile file(dir.filePath("报告 2024.docx"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString chosen = folder ? dir.filePath("子文件夹") : file.fileName();

        gui::e1->setText("an earlier path");
        QString title;
        QString field_while_open = "not seen";
        QStringList filters;
        modal_script script;
        script.then<QFileDialog>([&](QFileDialog* dialog) {
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            field_while_open = gui::e1->text();
            if (!accept) return dialog->reject();
            pick(dialog, chosen);
        });
        QTest::mouseClick(folder ? gui::b1 : gui::b2, Qt::LeftButton);
        QVERIFY(script.played());

        QCOMPARE(title, folder ? QString("请选择一个要加解密的文件夹")
                               : QString("请选择一个要加解密的文件"));
        if (!folder) QCOMPARE(filters, QStringList("* (*)"));
        QCOMPARE(field_while_open, QString());
        QCOMPARE(gui::e1->text(), accept ? chosen : QString());
    }

    void dropping_names_the_path_data() {
        QTest::addColumn<bool>("local_file");
        QTest::addColumn<bool>("local_folder");
        QTest::addColumn<QList<QUrl>>("extra_urls");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a file") << true << false << QList<QUrl>() << true;
        QTest::newRow("a folder") << false << true << QList<QUrl>() << true;
        QTest::newRow("a web address")
            << false << false << QList<QUrl>{QUrl("https://example.org/a.txt")} << false;
        QTest::newRow("two files")
            << true << false << QList<QUrl>{QUrl::fromLocalFile("/tmp/other.txt")} << false;
        QTest::newRow("no address") << false << false << QList<QUrl>() << false;
    }
    void dropping_names_the_path() {
        QFETCH(bool, local_file);
        QFETCH(bool, local_folder);
        QFETCH(QList<QUrl>, extra_urls);
        QFETCH(bool, taken);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath("照片 #1.jpg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QList<QUrl> urls;
        QString expected = "an earlier path";
        if (local_file) urls << QUrl::fromLocalFile(expected = file.fileName());
        if (local_folder) urls << QUrl::fromLocalFile(expected = dir.path());
        urls << extra_urls;
        if (!taken) expected = "an earlier path";
        QMimeData data;
        data.setUrls(urls);
        if (urls.isEmpty()) data.setText("some text");

        gui::e1->setText("an earlier path");
        const QPoint over_the_field = gui::e1->geometry().center();
        QDragEnterEvent enter(over_the_field, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction,
                              &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &enter);
        QCOMPARE(enter.isAccepted(), taken);
        QDropEvent drop(over_the_field, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &drop);
        QCOMPARE(drop.isAccepted(), taken);
        QCOMPARE(gui::e1->text(), expected);
    }
};

QTEST_MAIN(window_test)
#include "window_test.moc"
