#pragma once

#include "fs.h"

namespace aes::fs {

// What the fault hook, if any, plays for one system call of an operation: the platform's error
// code, or 0. Each platform layer asks from its own wrapper of system calls.
int fault_of(operation what, const path& target, const path* from, const char* system_call);
// Forgets each file system's way of moving without replacing: a new hook may play another.
void forget_placing_ways();

}  // namespace aes::fs
