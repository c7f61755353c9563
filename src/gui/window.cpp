#include "window.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLibraryInfo>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTranslator>
#include <QUrl>
#include <cmath>
#include <utility>

#include "ask.h"
#include "decisions.h"
#include "path_text.h"
#include "texts.h"

namespace gui {
namespace {

// The one local file or folder a drag carries, or an empty text when it carries anything else.
QString dragged_path(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    return urls.front().toLocalFile();
}

// What the window does beyond its widgets: it takes a file or a folder dropped from a file
// manager, and while a run is going a close asks whether to stop after the file in hand and quit.
class window_events : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter: {
                auto* enter = static_cast<QDragEnterEvent*>(event);
                if (!run_going() && !dragged_path(enter->mimeData()).isEmpty())
                    enter->acceptProposedAction();
                else
                    enter->ignore();
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                const QString path = dragged_path(drop->mimeData());
                if (run_going() || path.isEmpty()) {
                    drop->ignore();
                    return true;
                }
                e1->setText(path);
                drop->acceptProposedAction();
                return true;
            }
            case QEvent::Close:
                if (!run_going()) return false;
                // Never mid-file: when the user agrees, the run stops after the file in hand
                // and the window closes itself then.
                stop_and_quit_asked();
                event->ignore();
                return true;
            default:
                return QObject::eventFilter(watched, event);
        }
    }
};

// An eye, struck through when the password is shown (pressing it then masks it again).
QIcon eye_icon(bool struck, const QColor& ink) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 5, Qt::SolidLine, Qt::RoundCap));
    QPainterPath outline;
    outline.moveTo(6, 32);
    outline.quadTo(32, 6, 58, 32);
    outline.quadTo(32, 58, 6, 32);
    painter.drawPath(outline);
    painter.setBrush(ink);
    painter.drawEllipse(QPointF(32, 32), 9, 9);
    if (struck) painter.drawLine(QPointF(12, 54), QPointF(52, 10));
    return QIcon(pixmap);
}

void show_password(bool shown) {
    e2->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    eye->setIcon(eye_icon(shown, e2->palette().color(QPalette::Text)));
    eye->setToolTip(QString::fromUtf8(shown ? words::hide_password_tip : words::show_password_tip));
}

// Room for 8 characters as text units count them (the width of "0"), or for the widest label
// where that is more (Chinese characters are about twice as wide), by one line of text, in the
// style's frame. The frame is asked for without a text, or the style would widen every labelled
// button to its own minimum width.
QSize button_size(const QFont& font, const QStringList& labels) {
    const QFontMetrics metrics(font);
    int text_width = 8 * metrics.horizontalAdvance(QLatin1Char('0'));
    for (const QString& label : labels)
        text_width = std::max(text_width, metrics.horizontalAdvance(label));
    QStyleOptionButton frame_only;
    frame_only.initFrom(window);
    frame_only.fontMetrics = metrics;
    return window->style()->sizeFromContents(QStyle::CT_PushButton, &frame_only,
                                             QSize(text_width, metrics.height()));
}

// The fixed layout, grown with the font's metrics where a large font needs more room (Qt already
// grows it with the screen's DPI): the places, the fields' width and the window's size alike.
// The four buttons are alike, each wide enough for its label.
void lay_out() {
    const QSize button =
        button_size(window->font(), {b1->text(), b2->text(), b3->text(), b4->text()});
    const QSize label1 = l1->sizeHint();
    const QSize label2 = l2->sizeHint();
    const int field_height = std::max(e1->sizeHint().height(), e2->sizeHint().height());
    const double scale = words::layout_scale(
        {static_cast<double>(label1.width()), static_cast<double>(label2.width()),
         static_cast<double>(std::max(label1.height(), label2.height())),
         static_cast<double>(field_height), static_cast<double>(button.width()),
         static_cast<double>(button.height())});
    const auto at = [scale](int pixels) { return static_cast<int>(std::lround(pixels * scale)); };
    window->setFixedSize(at(310), at(170));
    // Both fields end 10 pixels short of the window's right edge, as the labels start 10 pixels
    // from its left; a longer path scrolls inside its field.
    l1->setGeometry(QRect(QPoint(at(10), at(10)), label1));
    e1->setGeometry(at(150), at(10), at(150), field_height);
    l2->setGeometry(QRect(QPoint(at(10), at(30)), label2));
    e2->setGeometry(at(149), at(40), at(150), field_height);
    const std::pair<QPushButton*, QPoint> places[] = {
        {b1, {50, 70}}, {b2, {150, 70}}, {b3, {50, 120}}, {b4, {150, 120}}};
    for (const auto& [pushed, place] : places)
        pushed->setGeometry(QRect(QPoint(at(place.x()), at(place.y())), button));
}

// The window's start for a choose dialog: the folder the path field names, or the folder of the
// file it names, or nothing (the dialog's own choice) when it names neither.
QString start_folder(const QString& field) {
    if (field.isEmpty()) return {};
    const QFileInfo named(field);
    if (named.isDir()) return named.absoluteFilePath();
    if (named.absoluteDir().exists()) return named.absolutePath();
    return {};
}

}  // namespace

std::unique_ptr<QWidget> build() {
    auto owner = std::make_unique<QWidget>();
    window = owner.get();
    window->setWindowTitle(qt(words::window_title));
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint);  // no maximize: the size is fixed
    window->setAcceptDrops(true);
    window->installEventFilter(new window_events(window));

    l1 = new QLabel(qt(words::path_label), window);
    e1 = new QLineEdit(window);
    e1->setAcceptDrops(false);  // a dropped file goes to the window, which takes its path
    l2 = new QLabel(qt(words::password_label), window);
    e2 = new QLineEdit(window);
    e2->setEchoMode(QLineEdit::Password);
    e2->setAcceptDrops(false);
    eye = e2->addAction(QIcon(), QLineEdit::TrailingPosition);
    eye->setCheckable(true);
    QObject::connect(eye, &QAction::toggled, show_password);
    show_password(false);

    b1 = new QPushButton(qt(words::choose_folder_label), window);
    QObject::connect(b1, &QPushButton::clicked, xzwjj);
    b2 = new QPushButton(qt(words::choose_file_label), window);
    QObject::connect(b2, &QPushButton::clicked, xzwj);
    b3 = new QPushButton(qt(words::verb(words::run_kind::encrypt)), window);
    QObject::connect(b3, &QPushButton::clicked, jiami);
    b4 = new QPushButton(qt(words::verb(words::run_kind::decrypt)), window);
    QObject::connect(b4, &QPushButton::clicked, jiemi);
    // Enter on a focused button presses it, as Space does (and as on Windows).
    for (QPushButton* button : {b1, b2, b3, b4}) button->setAutoDefault(true);
    lay_out();
    return owner;
}

void speak_chinese(QApplication& app) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Debian's qt6-translations-l10n; beside the program where windeployqt puts them.
    auto* qt_words = new QTranslator(&app);
    for (const QString& place : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                 QCoreApplication::applicationDirPath() + "/translations"})
        if (qt_words->load("qtbase_zh_CN", place)) {
            QCoreApplication::installTranslator(qt_words);
            break;
        }
    // Han characters in their Chinese forms: without a hint, a C locale may pick a Japanese face.
    QFont font = QApplication::font();
    font.setFamilies({font.family(), "Noto Sans CJK SC", "Source Han Sans SC",
                      "WenQuanYi Micro Hei", "Microsoft YaHei"});
    QApplication::setFont(font);
}

// The platform's own dialogs where it has them; the window's texts stay as they were.
void xzwj() {
    const QString start = start_folder(e1->text());
    e1->clear();
    e1->setText(ask::open_file(qt(words::choose_file_title), "* (*)", start));
}

void xzwjj() {
    const QString start = start_folder(e1->text());
    e1->clear();
    e1->setText(ask::existing_folder(qt(words::choose_folder_title), start));
}

}  // namespace gui
