#pragma once

#include "fs.h"

namespace aes::fs {

// Called first by every operation of the platform layers: fails it when a test hook says so.
void fault_point(operation what, const path& target, const path* from = nullptr);

}  // namespace aes::fs
