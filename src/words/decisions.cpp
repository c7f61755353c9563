#include "decisions.h"

namespace words {

bool password_looks_wrong(const aes::survey& surveyed) {
    const std::uint64_t checked = surveyed.looking_right + surveyed.looking_wrong;
    return checked > 0 && surveyed.looking_right * 2 < checked;
}

password_problem check_password(std::string_view utf8) {
    if (utf8.empty()) return password_problem::empty;
    if (utf8.size() > 32) return password_problem::too_long;
    return password_problem::none;
}

}  // namespace words
