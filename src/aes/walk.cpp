#include "walk.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace aes {
namespace {

// Folder handles the walk holds at once, however deep the tree: the top, and the folders nearest
// the one it is in. The others are opened again from their parents when the walk comes back up.
// Windows counts no handles against a small limit, and its held folders keep them from being
// moved or replaced: all are held there.
#ifdef _WIN32
constexpr std::size_t held_folders = std::size_t{1} << 30;
#else
constexpr std::size_t held_folders = 32;
#endif

void report(const walk_visitor& visit, fs::path entry, passed_over::why reason,
            std::string detail = {}) {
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

// The folders from the top down to the one the walk is in.
class walker {
  public:
    walker(const walk_visitor& visit, fs::folder top) : visit_(visit) {
        const fs::path where = top.where();
        chain_.push_back({{}, {}, where, std::move(top)});
        lock(chain_.back());
    }
    void walk() { walk_folder(0); }

  private:
    struct frame {
        fs::path name;    // in its parent
        fs::identity id;  // as its parent's listing gave it
        fs::path where;
        std::optional<fs::folder> open;  // closed while the walk is far below
        bool lost = false;               // not the folder listed any more: passed over
    };

    void walk_folder(std::size_t depth);
    // The folder at depth, opened again if it was closed; nullptr when it can't be.
    const fs::folder* at(std::size_t depth);
    // Locks the folder just opened, when the walk is exclusive; throws when stopped waiting.
    void lock(frame& opened) {
        if (visit_.exclusive && !opened.open->lock(visit_.stop))
            throw error(errc::cancelled, opened.where,
                        "stopped while another run was working in this folder");
    }
    // Closes what lies too far above depth.
    void trim(std::size_t depth) {
        for (std::size_t i = 1; i + held_folders <= depth; ++i) chain_[i].open.reset();
    }

    const walk_visitor& visit_;
    std::deque<frame> chain_;  // a deque: the folders' places stay put while it grows and shrinks
};

const fs::folder* walker::at(std::size_t depth) {
    if (chain_[depth].open) return &*chain_[depth].open;
    if (chain_[depth].lost) return nullptr;
    std::size_t from = depth;
    while (!chain_[from].open) --from;  // the top is always open
    for (std::size_t i = from + 1; i <= depth; ++i) {
        frame& next = chain_[i];
        try {
            next.open.emplace(chain_[i - 1].open->open_subfolder(next.name, next.id));
        } catch (const error& failure) {
            // Moved or replaced since the walk went below it: what is left of it is passed over.
            for (std::size_t j = i; j <= depth; ++j) chain_[j].lost = true;
            report(visit_, next.where, passed_over::why::unlistable_folder, failure.reason());
            return nullptr;
        }
        lock(next);
        trim(i);
    }
    return &*chain_[depth].open;
}

void walker::walk_folder(std::size_t depth) {
    const fs::path where = chain_[depth].where;
    std::vector<fs::entry> entries;
    try {
        entries = fs::list(*at(depth));
    } catch (const error& failure) {
        report(visit_, where, passed_over::why::unlistable_folder, failure.reason());
        return;
    }
    for (const fs::entry& found : entries) {
        if (found.kind == fs::entry_kind::link_to_folder)
            report(visit_, where / found.name, passed_over::why::link_to_folder);
        if (found.kind != fs::entry_kind::folder) continue;
        const fs::folder* here = at(depth);
        if (!here) return;
        fs::folder below;
        try {
            below = here->open_subfolder(found.name, found.id);
        } catch (const error& failure) {
            report(visit_, where / found.name, passed_over::why::unlistable_folder,
                   failure.reason());
            continue;
        }
        chain_.push_back({found.name, found.id, where / found.name, std::move(below)});
        lock(chain_.back());
        trim(depth + 1);
        walk_folder(depth + 1);
        chain_.pop_back();
    }
    // Nothing below is open now: this folder stays open, where it is, until it is left.
    const fs::folder* here = at(depth);
    if (!here) return;
    for (const fs::entry& found : entries) {
        if (found.kind == fs::entry_kind::special)
            report(visit_, where / found.name, passed_over::why::special_file);
        if (found.kind != fs::entry_kind::file) continue;
        // Checked only now: the target may be a file of this tree, handled already.
        if (found.link && seen_leading_nowhere(*here, found.name))
            report(visit_, where / found.name, passed_over::why::link_leads_nowhere);
        else
            visit_.file(*here, found.name);
    }
    if (visit_.leaving) visit_.leaving(*here);
}

}  // namespace

void walk(const fs::path& top, const walk_visitor& visit) {
    // Folders held open are few, but files and the lists of other programs' may be many.
    static std::once_flag raised;
    std::call_once(raised, fs::raise_open_file_limit);
    std::optional<fs::folder> start;
    try {
        start.emplace(fs::folder::open(top));
    } catch (const error& failure) {
        report(visit, top, passed_over::why::unlistable_folder, failure.reason());
        return;
    }
    walker(visit, std::move(*start)).walk();
}

}  // namespace aes
