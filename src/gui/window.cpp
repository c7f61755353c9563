#include "window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMimeData>
#include <QStyle>
#include <QStyleOptionButton>
#include <QUrl>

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
// manager, and it stays open while a run is going (the run disables it until its notice).
class window_events : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter: {
                auto* enter = static_cast<QDragEnterEvent*>(event);
                if (window->isEnabled() && !dragged_path(enter->mimeData()).isEmpty())
                    enter->acceptProposedAction();
                else
                    enter->ignore();
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                const QString path = dragged_path(drop->mimeData());
                if (!window->isEnabled() || path.isEmpty()) {
                    drop->ignore();
                    return true;
                }
                e1->setText(path);
                drop->acceptProposedAction();
                return true;
            }
            case QEvent::Close:
                if (window->isEnabled()) return false;
                event->ignore();
                return true;
            default:
                return QObject::eventFilter(watched, event);
        }
    }
};

}  // namespace

std::unique_ptr<QWidget> build() {
    auto owner = std::make_unique<QWidget>();
    window = owner.get();
    window->setWindowTitle("文件加密软件");
    window->setFixedSize(310, 170);
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint);  // no maximize: the size is fixed
    window->setAcceptDrops(true);
    window->installEventFilter(new window_events(window));

    // Both fields end 10 pixels short of the window's right edge, as the labels start 10 pixels
    // from its left; a longer path scrolls inside its field.
    l1 = new QLabel("待加密文件(或文件夹):", window);
    l1->move(10, 10);
    l1->adjustSize();
    e1 = new QLineEdit(window);
    e1->setGeometry(150, 10, 150, e1->sizeHint().height());
    e1->setAcceptDrops(false);  // a dropped file goes to the window, which takes its path
    l2 = new QLabel("请输入密码:", window);
    l2->move(10, 30);
    l2->adjustSize();
    e2 = new QLineEdit(window);
    e2->setGeometry(149, 40, 150, e2->sizeHint().height());
    e2->setEchoMode(QLineEdit::Password);
    e2->setAcceptDrops(false);

    // Buttons are sized in text units: room for 8 average character widths by one line of text,
    // in the style's frame. The frame is asked for without a text, or the style would widen
    // every labelled button to its own minimum width.
    const QFontMetrics metrics(window->font());
    QStyleOptionButton frame_only;
    frame_only.initFrom(window);
    const QSize button_size =
        window->style()->sizeFromContents(QStyle::CT_PushButton, &frame_only,
                                          QSize(8 * metrics.averageCharWidth(), metrics.height()));
    b1 = new QPushButton("选择文件夹", window);
    b1->setGeometry(QRect(QPoint(50, 70), button_size));
    QObject::connect(b1, &QPushButton::clicked, xzwjj);
    b2 = new QPushButton("选择文件", window);
    b2->setGeometry(QRect(QPoint(150, 70), button_size));
    QObject::connect(b2, &QPushButton::clicked, xzwj);
    b3 = new QPushButton("加密", window);
    b3->setGeometry(QRect(QPoint(50, 120), button_size));
    QObject::connect(b3, &QPushButton::clicked, jiami);
    b4 = new QPushButton("解密", window);
    b4->setGeometry(QRect(QPoint(150, 120), button_size));
    QObject::connect(b4, &QPushButton::clicked, jiemi);
    return owner;
}

// Qt's own dialogs rather than the platform's: they look the same everywhere and tests can
// answer them.
void xzwj() {
    e1->clear();
    e1->setText(QFileDialog::getOpenFileName(
        window, "请选择一个要加解密的文件", QString(), "* (*)", nullptr,
        QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails));
}

void xzwjj() {
    e1->clear();
    e1->setText(QFileDialog::getExistingDirectory(
        window, "请选择一个要加解密的文件夹", QString(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog));
}

}  // namespace gui
