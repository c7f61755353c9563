/*
 * Checks the command line and puts its first path, made absolute, into the path field; a refusal
 * returns before the field is touched.
 */
#include "start.h"

#include <QDir>
#include <vector>

#include "arguments.h"
#include "window.h"

namespace gui {

// In /home/u, "./a//b/../c/" becomes "/home/u/a/b/../c", and "/" stays "/".
QString absolute_path(const QString& text) {
    const QString whole = QDir::isAbsolutePath(text) ? text : QDir::currentPath() + '/' + text;
    QStringList kept;
    for (const QString& part : whole.split('/', Qt::SkipEmptyParts))
        if (part != ".") kept << part;
    return '/' + kept.join('/');
}

std::optional<std::string> start_on(const QStringList& arguments) {
    std::vector<std::string> utf8;
    for (const QString& argument : arguments) utf8.push_back(argument.toStdString());
    if (auto refusal = words::arguments_refusal(utf8)) return refusal;
    if (!arguments.isEmpty()) e1->setText(absolute_path(arguments.front()));
    return std::nullopt;
}

}  // namespace gui
