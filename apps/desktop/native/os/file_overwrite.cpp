#include "os/file_overwrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/files.h"
#include "os/os_error.h"
#include "os/unique_fd.h"

namespace kestrovale::os {

Result<void> overwrite_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_NONBLOCK keeps the open from waiting for a reader when a FIFO was swapped in; regular
  // files ignore it. The truncation waits for the type check on the descriptor, so nothing but a
  // regular file is ever truncated.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return os_error(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return Error::invalid(std::string(kNotARegularFile));
  while (::ftruncate(fd.get(), 0) != 0) {
    if (errno != EINTR) return os_error(errno);
  }
  return write_all(fd.get(), bytes);
}

}  // namespace kestrovale::os
