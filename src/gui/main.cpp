#include <QApplication>

#include "window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    gui::speak_chinese(app);
    const std::unique_ptr<QWidget> window = gui::build();
    window->show();
    return app.exec();
}
