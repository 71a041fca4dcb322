#include "os/os_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace kestrovale::os {

std::string os_error_text(int err) {
  char buffer[256];
  // GNU strerror_r returns a pointer that may or may not be `buffer`.
  const char* text = strerror_r(err, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, err);
}

Error os_error(int err) {
  ErrorKind kind = ErrorKind::Io;
  if (err == ENOENT) kind = ErrorKind::NotFound;
  if (err == EACCES || err == EPERM) kind = ErrorKind::Denied;
  return Error{kind, err, os_error_text(err)};
}

}  // namespace kestrovale::os
