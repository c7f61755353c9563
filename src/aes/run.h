// What both directions of a run share: what a run saw of a file it read.
#pragma once

#include "aes.h"
#include "fs.h"

namespace aes {

// What a run saw of a file it was about to read: the entry itself (a link, if it is one) and the
// file read through it.
struct sighting {
    fs::identity entry;
    fs::identity contents;
};

// Opens name to read it, noting what it was.
fs::file open_seen(const fs::folder& in, const fs::path& name, sighting& seen);

// Whether name is still the very file that was read, unchanged since: only then may it go.
bool still_as_seen(const fs::folder& in, const fs::path& name, const sighting& seen);

// An empty file under a drawn container name: what a placement cut short after it claimed the
// name leaves (fs::move_no_replace). It holds nothing to encrypt or restore.
bool is_claim_left(const fs::folder& in, const fs::path& name);

[[noreturn]] void throw_changed(const fs::path& file);

}  // namespace aes
