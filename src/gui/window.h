// The program's window: a path field, a password field, two choose buttons and the encrypt and
// decrypt buttons.
#pragma once

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <memory>

namespace gui {

// The widgets, valid while the window that build() returns lives.
inline QWidget* window = nullptr;
inline QLabel* l1 = nullptr;       // "待加密文件(或文件夹):"
inline QLineEdit* e1 = nullptr;    // the path of a file or a folder
inline QLabel* l2 = nullptr;       // "请输入密码:"
inline QLineEdit* e2 = nullptr;    // the password, masked
inline QPushButton* b1 = nullptr;  // "选择文件夹": xzwjj
inline QPushButton* b2 = nullptr;  // "选择文件": xzwj
inline QPushButton* b3 = nullptr;  // "加密": jiami
inline QPushButton* b4 = nullptr;  // "解密": jiemi
inline QAction* eye = nullptr;     // inside the password field: shows or masks the password

// The texts the fields hold: the path and the password.
inline QString v() { return e1->text(); }
inline QString v1() { return e2->text(); }

// Creates the window and its widgets (hidden) and wires the buttons to their actions.
std::unique_ptr<QWidget> build();

// Qt's own texts (standard buttons, file dialogs, context menus) in Chinese whatever the
// locale, and a font with Chinese glyphs preferred.
void speak_chinese(QApplication& app);

// Choose a file (xzwj) or a folder (xzwjj) in a dialog: the path field is emptied first and
// receives the chosen path; it stays empty when the dialog is cancelled.
void xzwj();
void xzwjj();

// Encrypt (jiami) or decrypt (jiemi) what the path field names under the password. Guards ask
// first (the password again before encrypting, containers about to be encrypted again, a
// password that looks wrong, a file that was encrypted under another name); the run goes on off
// the event loop's thread while the window's widgets take no input; a notice tells how it ended.
void jiami();
void jiemi();

// Whether a run is going; closing the window then asks whether to stop after the file in hand
// and quit.
bool run_going();
// Called by the window when it is asked to close during a run: true when the user chose to
// stop and quit (the window then closes itself once the run is over).
bool stop_and_quit_asked();

}  // namespace gui
