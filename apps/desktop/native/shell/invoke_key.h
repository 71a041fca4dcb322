// The per-run invoke key: the page bridge presents it with every call, and a call without it is
// refused before it reaches any handler. Only the bridge script of the app's own top-level
// documents holds it, so foreign frames cannot call native code.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestrovale::shell {

// Z85 text of `bytes`, whose length must be a multiple of 4 (5 characters per 4 bytes).
std::string z85_encode(std::span<const std::uint8_t> bytes);

// 16 random bytes from the operating system as 20 Z85 characters.
std::string new_invoke_key();

}  // namespace kestrovale::shell
