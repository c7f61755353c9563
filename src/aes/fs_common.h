#pragma once

#include "fs.h"

namespace aes::fs {

// Called first by every operation of the platform layers: fails it when a test hook says so.
void fault_point(operation what, const path& target, const path* from = nullptr);
// The same for one system call of an operation: the errno the hook plays for it, or 0.
int fault_of(operation what, const path& target, const path* from, const char* system_call);
// Forgets each file system's way of moving without replacing: a new hook may play another.
void forget_placing_ways();

}  // namespace aes::fs
