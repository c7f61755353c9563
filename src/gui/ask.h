// Every dialog and notice the window opens goes through here, so that tests can answer them
// without a modal loop or a widget's private name (as KeePassXC's MessageBox::setNextAnswer
// and FileDialog::setNextFileName do).
#pragma once

#include <QInputDialog>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "guarded_run.h"
#include "texts.h"

namespace gui::ask {

using words::answer;

// A notice with one button (确定).
void notice(QMessageBox::Icon icon, const QString& title, const QString& text);
// A guard's question: go, other (when it has a third answer) or stay, stay being the default
// (Enter and Escape both stay).
answer question(QMessageBox::Icon icon, const words::question& asked);
// A masked second entry of the password; nullopt when cancelled.
std::optional<QString> password(const QString& title, const QString& label);
// The platform's file and folder dialogs where it has them, opened at start (when not empty);
// an empty text when cancelled.
QString open_file(const QString& title, const QString& filter, const QString& start = {});
QString existing_folder(const QString& title, const QString& start = {});

// The boxes themselves, unopened: for the functions above and for screenshots.
std::unique_ptr<QMessageBox> build_notice(QMessageBox::Icon icon, const QString& title,
                                          const QString& text);
std::unique_ptr<QMessageBox> build_question(QMessageBox::Icon icon, const words::question& asked);
std::unique_ptr<QInputDialog> build_password(const QString& title, const QString& label);

// What was asked or told while answers are scripted.
struct shown {
    enum class kind { notice, question, password, file, folder } what;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;  // a box's text, a password dialog's label, a file dialog's filter
    QString go;    // a question's buttons
    QString stay;
    QString other;
    QString start;  // the folder a file dialog opens at
};

// For tests: from script() on, nothing opens. Notices are recorded; questions, passwords and
// file dialogs take the next answer queued for them, in order (a question with none queued
// stays, a password with none is cancelled, a file dialog with none is cancelled). A question
// may be given something to do while it is up, before its answer is taken.
void script();
void set_next_answer(answer next, std::function<void()> while_up = {});
void set_next_password(std::optional<QString> next);
void set_next_file_name(const QString& next);
const std::vector<shown>& seen();
// Ends the script: forgets answers not taken and what was seen; dialogs open again.
void unscript();

}  // namespace gui::ask
