// The standard reason phrases of HTTP status codes, for failure texts that name a reply's status.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrovale::app::gateway {

// The reason phrase of `status` ("Not Found" for 404), or "<unknown status code>" for a code
// that has none.
std::string_view reason_phrase(std::uint16_t status);

}  // namespace kestrovale::app::gateway
