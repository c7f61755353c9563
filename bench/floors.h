// The floor: what any in-place encryption that keeps this program's promises must do at the
// least, done as plainly as the system allows, to set the engines' times beside.
#pragma once

#include <filesystem>

namespace bench {

// Reads source whole and writes it to copy (a new file) in 1 MiB steps, then flushes the copy.
void copy_flushed(const std::filesystem::path& source, const std::filesystem::path& copy);

// count cycles of: create dummy, write 31 bytes, close, delete.
void scrub_cycles(const std::filesystem::path& dummy, int count);

// Flushes a folder's entries.
void flush_folder(const std::filesystem::path& folder);

// The mean of the engine's scrub count, drawn from 200 to 300 for every file.
inline constexpr int mean_scrub_count = 250;

}  // namespace bench
