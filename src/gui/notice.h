// The words of the notices that end a run.
#pragma once

#include <QString>
#include <filesystem>

#include "aes.h"

namespace gui {

// Why a run failed, in Chinese: what went wrong, for which file, and the system's own words
// where they help. verb is "加密" or "解密"; in_hand is the file the run was handling (empty
// before the first), done counts the files finished before the failure.
QString failure_text(const QString& verb, const aes::error& failure,
                     const std::filesystem::path& in_hand, int done);

// A run stopped at the user's request after done files.
QString cancelled_text(const QString& verb, int done);

}  // namespace gui
