// File and descriptor I/O helpers.
#pragma once

#include <string_view>

#include "os/result.h"

namespace kestrovale::os {

// Writes all of `bytes` to `fd`, retrying short writes and EINTR.
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace kestrovale::os
