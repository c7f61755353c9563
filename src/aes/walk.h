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
    // Whether each folder is locked before it is listed, and kept locked until it is left: a
    // second run on an overlapping tree waits, then lists what the first left.
    bool exclusive = false;
    // Asked while waiting for a lock: true ends the walk with errc::cancelled.
    std::function<bool()> stop = {};
};

// Hands out every file of the tree under top: the subfolders of a folder first, whole and in
// listing order, then the folder's own files. Each folder is listed once, before anything in it
// is handled, so files that appear later are not handed out. Every folder is opened relative to
// its parent without following a link, and only while it is the folder that was listed; the
// same holds when a folder closed while the walk was far below it is opened again, so that depth
// is never limited by open files.
void walk(const fs::path& top, const walk_visitor& visit);

}  // namespace aes
