/*
 * Walks a folder tree depth first through open folders and hands what it meets to the visitor's
 * callbacks. walk opens the top and walk_folder recurses from there, opening a subfolder from its
 * parent. A folder that can't be opened or listed is reported and passed by, while whatever a
 * callback throws ends the walk.
 */
#include "walk.h"

#include <optional>
#include <vector>

namespace aes {
namespace {

void report(const walk_visitor& visit, fs::path entry, passed_over::why reason,
            std::string detail = {}) {
    // passed and leaving may be left unset; file is called without a test, so a visitor has to set
    // it.
    if (visit.passed) visit.passed({std::move(entry), reason, std::move(detail)});
}

// Whether a link leads nowhere; when that can't be told, it is handed out, and the run's own
// reading meets whatever is wrong.
bool seen_leading_nowhere(const fs::folder& here, const fs::path& name) {
    try {
        return fs::leads_nowhere(here, name);
    } catch (const error&) {
        return false;
    }
}

void walk_folder(const fs::folder& here, const walk_visitor& visit) {
    std::vector<fs::entry> entries;
    try {
        entries = fs::list(here);
    } catch (const error& failure) {
        report(visit, here.where(), passed_over::why::unlistable_folder, failure.reason());
        return;
    }
    for (const fs::entry& found : entries) {
        if (found.kind == fs::entry_kind::link_to_folder)
            report(visit, here / found.name, passed_over::why::link_to_folder);
        if (found.kind != fs::entry_kind::folder) continue;
        std::optional<fs::folder> below;
        try {
            below.emplace(here.open_subfolder(found.name, found.id));
        } catch (const error& failure) {
            report(visit, here / found.name, passed_over::why::unlistable_folder, failure.reason());
            continue;
        }
        // Stays outside the try: an aes::error thrown by a callback further down has to reach the
        // caller, not be taken for a folder that can't be opened.
        walk_folder(*below, visit);
    }
    // A second pass over the same listing: with a file y beside a folder a that holds x, a/x is
    // handed out before y.
    for (const fs::entry& found : entries) {
        if (found.kind == fs::entry_kind::special)
            report(visit, here / found.name, passed_over::why::special_file);
        if (found.kind != fs::entry_kind::file) continue;
        // Checked only now: the target may be a file of this tree, handled already.
        if (found.link && seen_leading_nowhere(here, found.name))
            report(visit, here / found.name, passed_over::why::link_leads_nowhere);
        else
            visit.file(here, found.name);
    }
    if (visit.leaving) visit.leaving(here);
}

}  // namespace

void walk(const fs::path& top, const walk_visitor& visit) {
    std::optional<fs::folder> start;
    try {
        start.emplace(fs::folder::open(top));
    } catch (const error& failure) {
        report(visit, top, passed_over::why::unlistable_folder, failure.reason());
        return;
    }
    walk_folder(*start, visit);
}

}  // namespace aes
