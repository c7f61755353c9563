// The password: never from an argument (other users see arguments in the process list).
#pragma once

#include <string>

namespace cli {

// The first line of the file, without its line ending ("\n" or "\r\n"); "-" reads standard
// input. Throws cli::stop when the file can't be read.
std::string password_from_file(const std::string& name);

// Asks on the controlling terminal with echo off; with confirm, twice, and the two must match,
// showing at_stake (what the password is about to lock) before the second prompt. Throws
// cli::stop when there is no terminal, the answers differ, or a signal interrupts.
std::string password_from_terminal(bool confirm, const std::string& at_stake = {});

}  // namespace cli
