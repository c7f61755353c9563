// The words of the notices that end a run.
#pragma once

#include <QString>

#include "aes.h"

namespace gui {

// Why a run failed, in Chinese: what went wrong, for which file, and the system's own words
// where they help. verb is "加密" or "解密"; done counts the files handled before the failure.
QString failure_text(const QString& verb, const aes::error& failure, int done);

// A run stopped at the user's request after done files.
QString cancelled_text(const QString& verb, int done);

}  // namespace gui
