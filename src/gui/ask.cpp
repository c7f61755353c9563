/*
 * Opens the window's dialogs, or answers for them from a script. Each asking function first looks
 * at the shared scripted state: when it is on, the call is recorded in seen and answered from a
 * queue, and no dialog is built. Otherwise a dialog runs modally and its outcome becomes the
 * return value. A test calls script before the code it drives, queues answers in the order they
 * will be asked for, and ends with unscript.
 */
#include "ask.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <deque>

#include "path_text.h"
#include "window.h"

namespace gui::ask {
namespace {

struct scripted_answers {
    bool on = false;
    std::deque<std::pair<answer, std::function<void()>>> answers;
    std::deque<std::optional<QString>> passwords;
    std::deque<QString> file_names;
    std::vector<shown> seen;
};

// One state for the whole program, made at the first call.
scripted_answers& scripted() {
    static scripted_answers state;
    return state;
}

// Copies the front out before popping it, since pop_front destroys that element. An empty queue
// gives the fallback and is not an error, so an unprepared test gets a cancel or a stay.
template <typename T>
T take(std::deque<T>& queue, const T& fallback) {
    if (queue.empty()) return fallback;
    const T next = queue.front();
    queue.pop_front();
    return next;
}

}  // namespace

std::unique_ptr<QMessageBox> build_notice(QMessageBox::Icon icon, const QString& title,
                                          const QString& text) {
    auto box = std::make_unique<QMessageBox>(icon, title, text, QMessageBox::Ok, window);
    box->setDefaultButton(QMessageBox::Ok);
    return box;
}

std::unique_ptr<QMessageBox> build_question(QMessageBox::Icon icon, const words::question& asked) {
    auto box = std::make_unique<QMessageBox>(icon, qt(asked.title), qt(asked.text),
                                             QMessageBox::NoButton, window);
    box->addButton(qt(asked.go), QMessageBox::AcceptRole);
    if (!asked.other.empty()) box->addButton(qt(asked.other), QMessageBox::ActionRole);
    QPushButton* stay = box->addButton(qt(asked.stay), QMessageBox::RejectRole);
    box->setDefaultButton(stay);
    box->setEscapeButton(stay);
    return box;
}

std::unique_ptr<QInputDialog> build_password(const QString& title, const QString& label) {
    auto dialog = std::make_unique<QInputDialog>(window);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextEchoMode(QLineEdit::Password);
    dialog->setInputMode(QInputDialog::TextInput);
    return dialog;
}

void notice(QMessageBox::Icon icon, const QString& title, const QString& text) {
    if (scripted().on) {
        scripted().seen.push_back({shown::kind::notice, icon, title, text, {}, {}, {}, {}});
        return;
    }
    build_notice(icon, title, text)->exec();
}

answer question(QMessageBox::Icon icon, const words::question& asked) {
    if (scripted().on) {
        scripted().seen.push_back({shown::kind::question,
                                   icon,
                                   qt(asked.title),
                                   qt(asked.text),
                                   qt(asked.go),
                                   qt(asked.stay),
                                   qt(asked.other),
                                   {}});
        // The pair is copied and off the queue before while_up runs, so a question asked from
        // inside it takes the next queued answer, not this one.
        const auto [next, while_up] =
            take<std::pair<answer, std::function<void()>>>(scripted().answers, {answer::stay, {}});
        // Calling an empty std::function would throw, and the fallback's is empty.
        if (while_up) while_up();
        return next;
    }
    const std::unique_ptr<QMessageBox> box = build_question(icon, asked);
    box->exec();
    // The role decides, not the label, so the wording can change freely. The stay button's
    // RejectRole, and anything else, falls to stay.
    switch (box->buttonRole(box->clickedButton())) {
        case QMessageBox::AcceptRole:
            return answer::go;
        case QMessageBox::ActionRole:
            return answer::other;
        default:
            return answer::stay;
    }
}

std::optional<QString> password(const QString& title, const QString& label) {
    if (scripted().on) {
        scripted().seen.push_back(
            {shown::kind::password, QMessageBox::NoIcon, title, label, {}, {}, {}, {}});
        return take<std::optional<QString>>(scripted().passwords, std::nullopt);
    }
    const std::unique_ptr<QInputDialog> dialog = build_password(title, label);
    // A cancel gives nullopt, while an accepted empty entry gives an empty text, so callers can
    // tell them apart.
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    return dialog->textValue();
}

QString open_file(const QString& title, const QString& filter, const QString& start) {
    if (scripted().on) {
        scripted().seen.push_back(
            {shown::kind::file, QMessageBox::NoIcon, title, filter, {}, {}, {}, start});
        return take<QString>(scripted().file_names, QString());
    }
    return QFileDialog::getOpenFileName(window, title, start, filter, nullptr,
                                        QFileDialog::HideNameFilterDetails);
}

QString existing_folder(const QString& title, const QString& start) {
    if (scripted().on) {
        scripted().seen.push_back(
            {shown::kind::folder, QMessageBox::NoIcon, title, {}, {}, {}, {}, start});
        // Shares file_names with open_file, so a test queues files and folders in one sequence, in
        // the order they will be asked for.
        return take<QString>(scripted().file_names, QString());
    }
    return QFileDialog::getExistingDirectory(window, title, start, QFileDialog::ShowDirsOnly);
}

void script() { scripted().on = true; }
void set_next_answer(answer next, std::function<void()> while_up) {
    scripted().answers.emplace_back(next, std::move(while_up));
}
void set_next_password(std::optional<QString> next) {
    scripted().passwords.push_back(std::move(next));
}
void set_next_file_name(const QString& next) { scripted().file_names.push_back(next); }
const std::vector<shown>& seen() { return scripted().seen; }
// The fresh state also sets on back to false, and empties the vector that a reference from seen
// still points to.
void unscript() { scripted() = {}; }

}  // namespace gui::ask
