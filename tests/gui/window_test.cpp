// The window's widgets, the choose dialogs, dropping a file on the window, Qt's own texts.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "fixture.h"

namespace {

// The map is built anew on each call, so it holds the gui pointers as they are at that moment,
// also after a test has closed and reopened the window. A name that is not in the map makes at()
// throw std::out_of_range instead of returning null.
QWidget* widget_named(const QString& name) {
    const std::map<QString, QWidget*> widgets = {{"l1", gui::l1}, {"e1", gui::e1}, {"l2", gui::l2},
                                                 {"e2", gui::e2}, {"b1", gui::b1}, {"b2", gui::b2},
                                                 {"b3", gui::b3}, {"b4", gui::b4}};
    return widgets.at(name);
}

// The casts are tried in turn and the last one is not checked, so the widget must be a label, a
// push button or a line edit.
QString text_of(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
    return qobject_cast<QLineEdit*>(widget)->text();
}

}  // namespace

// Qt Test runs the private slots as tests, once for each row of the matching _data slot, with init
// before and cleanup after each run. Every row therefore starts with a newly opened window, and
// nothing typed in one row should be relied on in the next. The tests reach the widgets through
// the gui pointers and learn which dialogs came up from kinds_shown() and last_shown().
class window_test : public QObject {
    Q_OBJECT

  private:
    // One fixture serves the whole test object; what changes between rows is the window it opens
    // and closes.
    window_fixture fixture_;
    // Asks the fixture each time, since a test may reopen the window midway and a kept pointer
    // would then be stale.
    QWidget* window() const { return fixture_.window(); }

  private slots:
    void init() { QVERIFY(fixture_.open()); }
    void cleanup() { fixture_.close(); }

    void window_is_fixed() {
        QCOMPARE(window()->windowTitle(), QString("文件加密软件"));
        QCOMPARE(window()->size(), QSize(310, 170));
        // Equal minimum and maximum sizes are what keep the user from resizing the window; the
        // size alone would not show that.
        QCOMPARE(window()->minimumSize(), QSize(310, 170));
        QCOMPARE(window()->maximumSize(), QSize(310, 170));
        QVERIFY(!window()->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    }

    void widget_stands_in_place_data() {
        // Values streamed into a row fill the columns in this order, and QFETCH looks them up by
        // name with the same type. String literals are stored as QString.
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
        // pos() and geometry() are relative to the parent, so the comparisons below are in window
        // coordinates only because the window is the direct parent.
        QCOMPARE(widget->parentWidget(), window());
        QVERIFY(widget->isVisible());
        QCOMPARE(text_of(widget), text);
        QCOMPARE(widget->pos(), where);
        QVERIFY2(window()->rect().contains(widget->geometry()), "inside the window");
        // A label exactly as large as its size hint shows its text uncut.
        if (qobject_cast<QLabel*>(widget)) QCOMPARE(widget->size(), widget->sizeHint());
    }

    // With the usual font the layout is the fixed one; with a large font it grows alike in
    // both directions as far as the font needs. Either way each widget keeps its place in the
    // grown layout, inside the window and clear of the others, with room for its whole text.
    void layout_holds_at_font_size_data() {
        QTest::addColumn<int>("point_size");
        // Zero is no real size: it tells the test to keep the window that init opened.
        QTest::newRow("font in use") << 0;
        QTest::newRow("18 pt") << 18;
        QTest::newRow("20 pt") << 20;
    }
    void layout_holds_at_font_size() {
        QFETCH(int, point_size);
        const QFont usual = QApplication::font();
        // The large font is set before the window is reopened, so that it is in force while the
        // layout is worked out; the window from init was laid out with the usual font. The
        // application's font outlives this row, so it is put back for the tests that follow.
        if (point_size > 0) {
            QFont large = usual;
            large.setPointSize(point_size);
            QApplication::setFont(large);
            fixture_.close();
            QVERIFY(fixture_.open());
            QApplication::setFont(usual);
        }
        // The scale is read from the width, and the height and positions must then agree with it.
        // A width of 465 gives 1.5, so the height must be 255 and e2, at (149, 40) in the fixed
        // layout, must stand at (224, 60), 223.5 being rounded up.
        const double scale = window()->width() / 310.0;
        if (point_size == 0) QCOMPARE(scale, 1.0);
        QCOMPARE(window()->height(), qRound(170 * scale));
        QCOMPARE(window()->minimumSize(), window()->maximumSize());

        const QStringList names = {"l1", "e1", "l2", "e2", "b1", "b2", "b3", "b4"};
        // Paired with names by index, so both lists must keep the same order and length.
        const QList<QPoint> places = {{10, 10}, {150, 10}, {10, 30},  {149, 40},
                                      {50, 70}, {150, 70}, {50, 120}, {150, 120}};
        for (int k = 0; k < names.size(); ++k) {
            QWidget* widget = widget_named(names[k]);
            QCOMPARE(widget->pos(),
                     QPoint(qRound(places[k].x() * scale), qRound(places[k].y() * scale)));
            QVERIFY2(window()->rect().contains(widget->geometry()), qPrintable(names[k]));
            // Labels hold their whole text; a field its text's height (a long path scrolls);
            // buttons are checked against their text below.
            if (qobject_cast<QLabel*>(widget))
                QVERIFY2(widget->size() == widget->sizeHint(), qPrintable(names[k] + " clipped"));
            if (qobject_cast<QLineEdit*>(widget))
                QVERIFY2(widget->height() >= widget->sizeHint().height(),
                         qPrintable(names[k] + " clipped"));
            // A widget intersects itself, hence the name check. Widgets that merely touch share no
            // pixel and pass.
            for (const QString& other : names)
                if (other != names[k] &&
                    widget->geometry().intersects(widget_named(other)->geometry()))
                    QFAIL(qPrintable(names[k] + " overlaps " + other));
        }

        // The first button's size is the measure for all four, so the checks in the loop hold for
        // one common size against each button's own text.
        const QSize size = gui::b1->size();
        for (QPushButton* button : {gui::b1, gui::b2, gui::b3, gui::b4}) {
            QCOMPARE(button->size(), size);
            QCOMPARE(button->font(), window()->font());
            const QFontMetrics metrics(button->font());
            QVERIFY2(size.width() > metrics.horizontalAdvance(button->text()),
                     qPrintable(button->text()));
            // Bounds on the common size: at least eight digits wide, and tall enough for one line
            // of text but not for two. With a line height of 20 the button may be 20 to 39 high.
            QVERIFY(size.width() >= 8 * metrics.horizontalAdvance(QLatin1Char('0')));
            QVERIFY(size.height() >= metrics.height());
            QVERIFY(size.height() < 2 * metrics.height());
        }
    }

    // The eye inside the password field shows the password and masks it again; the field
    // stays where it was.
    void the_eye_shows_the_password() {
        // Taken before the first toggle and compared after the second, to show that switching the
        // echo mode moves or resizes nothing.
        const QRect field = gui::e2->geometry();
        QCOMPARE(gui::e2->echoMode(), QLineEdit::Password);
        QCOMPARE(gui::e1->echoMode(), QLineEdit::Normal);
        QVERIFY(gui::e2->actions().contains(gui::eye));
        gui::eye->trigger();
        QCOMPARE(gui::e2->echoMode(), QLineEdit::Normal);
        // The tool tip names what the next press will do, so it offers hiding while the password
        // is shown.
        QCOMPARE(gui::eye->toolTip(), QString("隐藏密码"));
        gui::eye->trigger();
        QCOMPARE(gui::e2->echoMode(), QLineEdit::Password);
        QCOMPARE(gui::eye->toolTip(), QString("显示密码"));
        QCOMPARE(gui::e2->geometry(), field);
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
        const QString chosen = folder ? "/tmp/子文件夹" : "/tmp/报告 2024.docx";
        // The field starts filled, so that an empty field after a cancelled dialog proves that the
        // click cleared it.
        gui::e1->setText("an earlier path");
        // The answer has to be set before the click, because the dialog is asked for while
        // mouseClick is still running. A null string stands for cancelling.
        gui::ask::set_next_file_name(accept ? chosen : QString());
        QTest::mouseClick(folder ? gui::b1 : gui::b2, Qt::LeftButton);

        QCOMPARE(kinds_shown(), QStringList(folder ? "folder" : "file"));
        QCOMPARE(last_shown().title, folder ? QString("请选择一个要加解密的文件夹")
                                            : QString("请选择一个要加解密的文件"));
        // For a file dialog the recorded text is its name filter; it is not compared for folders.
        if (!folder) QCOMPARE(last_shown().text, QString("* (*)"));
        QCOMPARE(gui::e1->text(), accept ? chosen : QString());
    }

    // A choose dialog opens at the folder the path field names, or at the folder of the file it
    // names (there or not); at the dialog's own choice when the field names no folder.
    void choosing_starts_where_the_field_points_data() {
        QTest::addColumn<QString>("field");    // under a temporary folder, "" for empty
        QTest::addColumn<QString>("started");  // likewise; "-" for the dialog's own choice
        QTest::newRow("a folder") << "文档"
                                  << "文档";
        QTest::newRow("a file") << "文档/日记.txt"
                                << "文档";
        QTest::newRow("a file not there") << "文档/没有.txt"
                                          << "文档";
        QTest::newRow("nowhere") << "没有/没有.txt"
                                 << "-";
        QTest::newRow("empty") << ""
                               << "-";
    }
    void choosing_starts_where_the_field_points() {
        QFETCH(QString, field);
        QFETCH(QString, started);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The only file made under the temporary folder; the other paths in the rows name things
        // that do not exist.
        QVERIFY(put(dir.filePath("文档/日记.txt"), "x"));
        for (QPushButton* button : {gui::b1, gui::b2}) {
            // Filled again for each button, because the click on the one before has emptied it.
            gui::e1->setText(field.isEmpty() ? QString() : dir.filePath(field));
            QTest::mouseClick(button, Qt::LeftButton);
            // For "文档/没有.txt" the start must be the temporary folder's 文档, though the file is
            // missing. The null string expected for "-" also equals an empty one.
            QCOMPARE(last_shown().start, started == "-" ? QString() : dir.filePath(started));
        }
    }

    // Enter on a focused button presses it, as Space does.
    void enter_presses_the_focused_button_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("opened");
        QTest::newRow("b1") << "b1"
                            << "folder";
        QTest::newRow("b2") << "b2"
                            << "file";
        QTest::newRow("b3") << "b3"
                            << "notice";
        QTest::newRow("b4") << "b4"
                            << "notice";
    }
    void enter_presses_the_focused_button() {
        QFETCH(QString, name);
        QFETCH(QString, opened);
        QWidget* button = widget_named(name);
        button->setFocus();
        // Key_Return is the main key and Key_Enter the one on the keypad; both must work. The
        // record of dialogs grows with each press, so b1 gives "folder" after the first and
        // "folder", "folder" after the second.
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(kinds_shown(), QStringList(opened));
        if (opened == "notice")  // the path field is empty: a path is asked for first
            QVERIFY2(last_shown().text.startsWith("请先填写要"), qPrintable(last_shown().text));
        QTest::keyClick(button, Qt::Key_Enter);
        QCOMPARE(kinds_shown(), QStringList({opened, opened}));
    }

    // Qt's own words are Chinese whatever the locale: standard buttons and context menus.
    void qt_speaks_chinese() {
        const auto box = gui::ask::build_notice(QMessageBox::Information, "提示", "text");
        QCOMPARE(box->button(QMessageBox::Ok)->text(), QString("确定"));
        // The caller owns the menu that createStandardContextMenu returns, hence the unique_ptr.
        const std::unique_ptr<QMenu> menu(gui::e1->createStandardContextMenu());
        QStringList texts;
        for (QAction* action : menu->actions()) texts << action->text();
        // Looks for the word within the joined texts, as an action's text can also carry a
        // mnemonic and a shortcut.
        QVERIFY2(texts.join(" ").contains("粘贴"), qPrintable(texts.join(" ")));
    }

    void dropping_names_the_path_data() {
        // The rows hold flags instead of paths, because the temporary folder exists only once the
        // test itself runs.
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
        // The space and the # matter: in a URL they are encoded, and a # taken as the start of a
        // fragment would cut the name short.
        QFile file(dir.filePath("照片 #1.jpg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QList<QUrl> urls;
        QString expected = "an earlier path";
        if (local_file) urls << QUrl::fromLocalFile(expected = file.fileName());
        if (local_folder) urls << QUrl::fromLocalFile(expected = dir.path());
        urls << extra_urls;
        // A refused drop must leave the field alone. In the row "two files" expected was set to
        // the first file above and goes back to the earlier path here.
        if (!taken) expected = "an earlier path";
        QMimeData data;
        data.setUrls(urls);
        // Gives the row without addresses some content, so that it stands for dragged text and not
        // for an empty drag.
        if (urls.isEmpty()) data.setText("some text");

        gui::e1->setText("an earlier path");
        // In window coordinates, which suits events sent straight to the window. The events only
        // point to data, which must outlive both.
        const QPoint over_the_field = gui::e1->geometry().center();
        QDragEnterEvent enter(over_the_field, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction,
                              &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window(), &enter);
        QCOMPARE(enter.isAccepted(), taken);
        QDropEvent drop(over_the_field, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                        Qt::LeftButton, Qt::NoModifier);
        // Sent even when the drag was refused on entering, so the drop handler must turn down
        // unsuitable data by itself.
        QApplication::sendEvent(window(), &drop);
        QCOMPARE(drop.isAccepted(), taken);
        QCOMPARE(gui::e1->text(), expected);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(window_test)
#include "window_test.moc"
