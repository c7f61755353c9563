// Plays the user's part in the modal boxes that a button opens. A button's action waits in the
// box's own event loop, so the answers come from a timer: each step waits for the next modal
// widget of its kind and acts on it. At the deadline whatever is still open is closed, so that a
// test that goes wrong fails instead of hanging.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>

class modal_script {
  public:
    explicit modal_script(std::chrono::milliseconds deadline = std::chrono::seconds(30))
        : deadline_(deadline) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { poll(); });
        poll_.start(10);
        clock_.start();
    }

    // When the active modal widget is a Box, act on it; the next step then waits for the next box.
    template <typename Box>
    modal_script& then(std::function<void(Box*)> act) {
        steps_.push_back([act](QWidget* modal) {
            auto* box = qobject_cast<Box*>(modal);
            if (!box) return false;
            act(box);
            return true;
        });
        return *this;
    }

    // True when every step has run and nothing was left open at the deadline.
    bool played() const { return steps_.empty() && !timed_out_; }

  private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        if (clock_.elapsed() > deadline_.count()) {
            timed_out_ = true;
            modal->close();
            return;
        }
        if (!steps_.empty() && steps_.front()(modal)) steps_.pop_front();
    }

    std::chrono::milliseconds deadline_;
    std::deque<std::function<bool(QWidget*)>> steps_;
    QTimer poll_;
    QElapsedTimer clock_;
    bool timed_out_ = false;
};

// What a message box said, read before it is dismissed.
struct notice {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// A step that reads the box into seen and presses its OK button.
inline std::function<void(QMessageBox*)> read_and_dismiss(notice& seen) {
    return [&seen](QMessageBox* box) {
        seen = {box->windowTitle(), box->text(), box->icon()};
        box->button(QMessageBox::Ok)->click();
    };
}

// Types path into a file or folder dialog's name field and presses its Open (or Choose) button, as
// a user would.
inline void pick(QFileDialog* dialog, const QString& path) {
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
}
