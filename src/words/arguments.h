// The windows' command line: one optional path, as a file manager's "Open With", a double-click
// on a container or a file dropped onto pklock.exe's icon gives it. Nothing else is taken.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace words {

// Why a window refuses the arguments after its program's name (UTF-8), or nullopt when it takes
// them: none, or one path. More than one, an empty one or one that looks like an option is
// refused rather than guessed at; a file whose name starts with "-" is reached as ./-name.
std::optional<std::string> arguments_refusal(const std::vector<std::string>& arguments);

}  // namespace words
