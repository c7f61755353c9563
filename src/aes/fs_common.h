#pragma once

#include "fs.h"

namespace aes::fs {

// Called first by every operation of the platform layers: fails it when a test hook says so.
void fault_point(std::string_view operation, const path& p);

}  // namespace aes::fs
