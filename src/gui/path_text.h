// Paths between the window's UTF-16 texts and the engine's native paths, without losing a
// character on either platform; the words' UTF-8 texts as the window's.
#pragma once

#include <QFile>
#include <QString>
#include <filesystem>
#include <string_view>

namespace gui {

inline QString qt(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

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
