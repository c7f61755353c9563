// What the engine names a container: eight distinct lowercase letters and ".pk". One copy for
// every test suite.
#pragma once

#include <algorithm>
#include <set>
#include <string_view>

namespace testing_support {

inline bool is_container_name(std::string_view name) {
    if (name.size() != 11 || name.substr(8) != ".pk") return false;
    const std::string_view letters = name.substr(0, 8);
    return std::all_of(letters.begin(), letters.end(),
                       [](char c) { return c >= 'a' && c <= 'z'; }) &&
           std::set<char>(letters.begin(), letters.end()).size() == 8;
}

}  // namespace testing_support
