// What every face decides the same way, before and after a run. No toolkit, no words yet.
#pragma once

#include <cstddef>
#include <string_view>

#include "aes.h"

namespace words {

// Whether a decryption under the key surveyed should be confirmed first. Under the right key a
// file whose length was not a multiple of 16 ends in spaces, so on ordinary files nearly all
// containers look right; under a wrong key one in 256 does. Fewer than half looking right is
// the sign of a wrong key; containers with an empty payload tell nothing and are not counted.
bool password_looks_wrong(const aes::survey& surveyed);

// Passwords the engine takes: 1 to 32 bytes of UTF-8.
enum class password_problem { none, empty, too_long };
password_problem check_password(std::string_view utf8);

}  // namespace words
