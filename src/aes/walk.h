// The bottom-up folder walk that both runs and the survey use.
#pragma once

#include <functional>

#include "fs.h"

namespace aes {

struct walk_visitor {
    // Each file of the tree, with the open folder it lies in.
    std::function<void(const fs::folder& in, const fs::path& name)> file;
    // Each entry left alone: links to folders, special files, folders that can't be opened or
    // listed, links that lead nowhere (or to anything but a file) when their turn comes.
    std::function<void(const passed_over& entry)> passed;
    // Each folder once its files are handed out, while it is still open.
    std::function<void(const fs::folder& done)> leaving;
};

// Hands out every file of the tree under top: the subfolders of a folder first, whole and in
// listing order, then the folder's own files. Each folder is listed once, before anything in it
// is handled, so files that appear later are not handed out. Every folder is opened relative to
// its parent without following a link, and only while it is the folder that was listed.
void walk(const fs::path& top, const walk_visitor& visit);

}  // namespace aes
