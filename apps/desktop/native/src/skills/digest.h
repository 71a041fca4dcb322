// Content digests of downloaded and installed files.
#pragma once

#include <string>
#include <string_view>

namespace kestrovale::app::skills {

// The SHA-256 of `bytes` (any length, the empty text included) as 64 lower-case hexadecimal
// characters, the high half of each byte first. Never fails; keeps no state.
std::string sha256_hex(std::string_view bytes);

}  // namespace kestrovale::app::skills
