#include "walk.h"

namespace aes {

void walk(const fs::path& top,
          const std::function<void(const fs::path& folder, const fs::path& name)>& handle) {
    const std::optional<std::vector<fs::entry>> entries = fs::list_folder(top);
    if (!entries) return;
    for (const fs::entry& found : *entries)
        if (found.kind == fs::entry_kind::folder) walk(top / found.name, handle);
    for (const fs::entry& found : *entries)
        if (found.kind == fs::entry_kind::file) handle(top, found.name);
}

}  // namespace aes
