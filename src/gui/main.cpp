#include <QApplication>
#include <cstdio>

#include "start.h"
#include "window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    gui::speak_chinese(app);
    const std::unique_ptr<QWidget> window = gui::build();
    // A path on the command line fills the path field; anything else is refused before the
    // window shows, with a word on the terminal and exit status 2, as tools do for usage.
    if (const auto refusal = gui::start_on(app.arguments().mid(1))) {
        std::fprintf(stderr, "pklock: %s\n", refusal->c_str());
        return 2;
    }
    window->show();
    return app.exec();
}
