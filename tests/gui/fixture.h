// What every window test starts from: the real window, shown on the offscreen platform, with
// Qt's Chinese texts loaded and every dialog answered by the test (gui::ask's script); and the
// helpers to make files and read what a run left.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "../container_name.h"
#include "ask.h"
#include "fs.h"
#include "progress.h"
#include "window.h"

class window_fixture {
  public:
    // Builds and shows the window; false when it could not be shown.
    bool open() {
        static bool chinese = false;
        if (!chinese) gui::speak_chinese(*qApp);
        chinese = true;
        gui::ask::script();
        window_ = gui::build();
        window_->show();
        return QTest::qWaitForWindowExposed(window_.get());
    }
    void close() {
        window_.reset();
        gui::ask::unscript();
        aes::fs::set_fault_hook(nullptr);
    }
    QWidget* window() const { return window_.get(); }

  private:
    std::unique_ptr<QWidget> window_;
};

// A temporary folder in memory where the system has one: runs of some hundred files then cost
// no disk flushes.
inline std::unique_ptr<QTemporaryDir> memory_backed_dir() {
    if (QFileInfo("/dev/shm").isWritable())
        return std::make_unique<QTemporaryDir>("/dev/shm/pklock-gui-XXXXXX");
    return std::make_unique<QTemporaryDir>();
}

inline bool put(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file under root: its path relative to root, and its bytes.
inline QMap<QString, QByteArray> snapshot(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(file.fileName()));
        files.insert(QDir(root).relativeFilePath(file.fileName()), file.readAll());
    }
    return files;
}

inline bool is_container_name(const QString& relative) {
    return testing_support::is_container_name(QFileInfo(relative).fileName().toStdString());
}

inline int containers_in(const QMap<QString, QByteArray>& files) {
    int count = 0;
    for (const QString& name : files.keys()) count += is_container_name(name);
    return count;
}

// A snapshot as decryption gives it back: a container keeps whole 16-byte blocks, so every
// restored file ends padded with spaces to a multiple of 16 bytes.
inline QMap<QString, QByteArray> padded_to_blocks(QMap<QString, QByteArray> files) {
    for (QByteArray& bytes : files) bytes.append((16 - bytes.size() % 16) % 16, ' ');
    return files;
}

// What the window showed last, and everything it showed (dialogs and notices).
inline const gui::ask::shown& last_shown() {
    static const gui::ask::shown nothing{
        gui::ask::shown::kind::notice, {}, "(nothing)", {}, {}, {}, {}, {}};
    return gui::ask::seen().empty() ? nothing : gui::ask::seen().back();
}

inline QStringList kinds_shown() {
    QStringList kinds;
    for (const gui::ask::shown& one : gui::ask::seen()) {
        switch (one.what) {
            case gui::ask::shown::kind::notice:
                kinds << "notice";
                break;
            case gui::ask::shown::kind::question:
                kinds << "question";
                break;
            case gui::ask::shown::kind::password:
                kinds << "password";
                break;
            case gui::ask::shown::kind::file:
                kinds << "file";
                break;
            case gui::ask::shown::kind::folder:
                kinds << "folder";
                break;
        }
    }
    return kinds;
}

// Acts once on the run's progress dialog, as soon as it is visible and ready(dialog) holds;
// keeps looking every few milliseconds while a button's action waits for its run.
class on_progress {
  public:
    on_progress(std::function<bool(gui::progress_dialog*)> ready,
                std::function<void(gui::progress_dialog*)> act)
        : ready_(std::move(ready)), act_(std::move(act)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            gui::progress_dialog* dialog = gui::progress_dialog::current();
            if (done_ || !dialog || !dialog->isVisible() || !ready_(dialog)) return;
            done_ = true;
            act_(dialog);
        });
        poll_.start(5);
    }
    bool acted() const { return done_; }

  private:
    std::function<bool(gui::progress_dialog*)> ready_;
    std::function<void(gui::progress_dialog*)> act_;
    QTimer poll_;
    bool done_ = false;
};
