// The window started on a path from the command line (pklock PATH).
#pragma once

#include <QStringList>
#include <optional>
#include <string>

namespace gui {

// Takes the arguments after the program's name (Qt's own options already removed by
// QApplication): with one path, the path field shows it made absolute against the working
// folder; with none, the window starts as usual. Returns the refusal (UTF-8) for arguments the
// window doesn't take, and then leaves the field alone. The window must be built.
std::optional<std::string> start_on(const QStringList& arguments);

// text made absolute against the working folder; "." parts and repeated or trailing separators
// dropped, ".." kept, since it may climb out of a link and so only the file system can resolve it.
QString absolute_path(const QString& text);

}  // namespace gui
