// Paths between the window's UTF-16 texts and the engine's native paths, without losing a
// character on either platform.
#pragma once

#include <QFile>
#include <QString>
#include <filesystem>

namespace gui {

inline std::filesystem::path to_path(const QString& text) {
#ifdef _WIN32
    return std::filesystem::path(text.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(text).toStdString());
#endif
}

inline QString to_text(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

}  // namespace gui
