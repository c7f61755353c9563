// What every window test starts from: the real window, shown on the offscreen platform, with
// Qt's Chinese texts loaded and every dialog answered by the test (gui::ask's script); and the
// helpers to make files and read what a run left.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "../temp_folder.h"
#include "ask.h"
#include "fs.h"
#include "path_text.h"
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
    return std::make_unique<QTemporaryDir>(
        gui::to_text(testing_support::memory_backed_temp() / "pklock-gui-XXXXXX"));
}

inline bool put(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file under root: its path relative to root, and its bytes.
using tree = std::map<std::string, std::string>;
inline tree snapshot(const QString& root) { return testing_support::tree_of(gui::to_path(root)); }

inline bool is_container_name(const std::string& relative) {
    return testing_support::is_container_name(std::filesystem::path(relative).filename().string());
}

inline int containers_in(const tree& files) {
    return static_cast<int>(std::count_if(files.begin(), files.end(), [](const auto& file) {
        return is_container_name(file.first);
    }));
}

// The containers under root while a run goes on, by name alone: the scrub's dummies come and go
// between a listing and a read.
inline int containers_under(const QString& root) {
    int count = 0;
    std::error_code gone;
    for (std::filesystem::recursive_directory_iterator it(gui::to_path(root), gone), end;
         !gone && it != end; it.increment(gone))
        count += is_container_name(it->path().filename().string());
    return count;
}

// A snapshot as decryption gives it back: every restored file padded to whole blocks.
inline tree padded_to_blocks(tree files) {
    for (auto& [name, bytes] : files) bytes = testing_support::padded(bytes);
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
