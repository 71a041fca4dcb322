// OS failure texts in one form everywhere: "<strerror text> (os error N)".
#pragma once

#include <string>

#include "os/result.h"

namespace kestrovale::os {

// The text for errno value `err`, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int err);

// An Error of a kind derived from `err` (ENOENT → NotFound, EACCES/EPERM → Denied, else Io) whose
// text is os_error_text(err).
Error os_error(int err);

}  // namespace kestrovale::os
