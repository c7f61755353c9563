// The bottom-up folder walk that both runs use.
#pragma once

#include <functional>

#include "fs.h"

namespace aes {

// Hands out every file of the tree under top as (its folder, its name): the subfolders of a
// folder first, whole and in listing order, then the folder's own files. Each folder is listed
// once, before anything in it is handled, so files that appear later are not handed out. Links
// to folders are not entered; folders that can't be listed are passed over.
void walk(const fs::path& top,
          const std::function<void(const fs::path& folder, const fs::path& name)>& handle);

}  // namespace aes
