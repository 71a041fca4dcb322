#include "os/files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "os/os_error.h"
#include "os/unique_fd.h"
#include "os/utf8.h"

namespace kestrovale::os {
namespace {

constexpr std::string_view kLargerThan = "file is larger than {} bytes";
constexpr std::string_view kNoParentDirectory = "no parent directory";
constexpr std::string_view kTemporaryName = ".{}.tmp-{}";
constexpr std::size_t kCopyBuffer = 64 * 1024;

// O_NONBLOCK keeps the open itself from waiting for the other end of a FIFO; the file type is
// checked on the descriptor afterwards, so a file swapped in after a caller's own check is
// caught too. Reads and writes of regular files ignore the flag.
Result<UniqueFd> open_regular(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
  if (!fd.valid()) return os_error(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return Error::invalid(std::string(kNotARegularFile));
  return fd;
}

FileType type_of(std::uint32_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISLNK(mode)) return FileType::Symlink;
  return FileType::Other;
}

SystemTime to_system_time(const struct statx_timestamp& t) {
  return SystemTime(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
}

// The mutexes that keep concurrent writes to one target apart, by target; an entry lives while
// some writer holds or waits for it.
class TargetLock {
 public:
  explicit TargetLock(std::string key) : key_(std::move(key)) {
    {
      std::lock_guard guard(table_mutex());
      auto& slot = table()[key_];
      if (!slot) slot = std::make_unique<Slot>();
      ++slot->users;
      slot_ = slot.get();
    }
    slot_->mutex.lock();
  }
  ~TargetLock() {
    slot_->mutex.unlock();
    std::lock_guard guard(table_mutex());
    if (--slot_->users == 0) table().erase(key_);
  }
  TargetLock(const TargetLock&) = delete;
  TargetLock& operator=(const TargetLock&) = delete;

 private:
  struct Slot {
    std::mutex mutex;
    std::size_t users = 0;
  };
  // Created on first use and never destroyed, so no writer outlives it at exit.
  static std::mutex& table_mutex() {
    static auto* const mutex = new std::mutex;
    return *mutex;
  }
  static std::map<std::string, std::unique_ptr<Slot>>& table() {
    static auto* const slots = new std::map<std::string, std::unique_ptr<Slot>>;
    return *slots;
  }

  std::string key_;
  Slot* slot_ = nullptr;
};

// The same folder reached through different link paths must share one lock.
std::string lock_key(const std::filesystem::path& parent, const std::filesystem::path& name) {
  auto canonical_parent = canonicalize(parent);
  if (!canonical_parent.has_value()) return (parent / name).string();
  return (*canonical_parent / name).string();
}

Result<void> write_and_replace(const std::filesystem::path& temporary,
                               const std::filesystem::path& target, std::string_view bytes) {
  auto fd = open_regular(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  if (!fd.has_value()) return std::move(fd).error();
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (::fchmod(fd->get(), existing.st_mode & 07777) != 0) return os_error(errno);
  }
  if (auto written = write_all(fd->get(), bytes); !written.has_value()) return written;
  if (::fsync(fd->get()) != 0) return os_error(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return os_error(errno);
  return {};
}

}  // namespace

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return os_error(errno);
    if (written == 0) return os_error(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<FileStat> stat_path(const std::filesystem::path& path, Links links) {
  struct statx info {};
  const int flags = links == Links::NoFollow ? AT_SYMLINK_NOFOLLOW : 0;
  if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    return os_error(errno);
  }
  FileStat stat;
  stat.type = type_of(info.stx_mode);
  stat.size = info.stx_size;
  stat.mode = info.stx_mode & 07777;
  if ((info.stx_mask & STATX_MTIME) != 0) stat.modified = to_system_time(info.stx_mtime);
  if ((info.stx_mask & STATX_ATIME) != 0) stat.accessed = to_system_time(info.stx_atime);
  if ((info.stx_mask & STATX_BTIME) != 0) stat.created = to_system_time(info.stx_btime);
  return stat;
}

Result<std::filesystem::path> canonicalize(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (resolved == nullptr) return os_error(errno);
  return std::filesystem::path(resolved.get());
}

Result<std::string> read_file_bounded(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto fd = open_regular(path, O_RDONLY);
  if (!fd.has_value()) return std::move(fd).error();
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return os_error(errno);
  // Read straight into the string, sized for the file as it is now (one byte more, so that the
  // end shows in one read); a file that grows meanwhile grows the string.
  const std::uint64_t expected = std::min<std::uint64_t>(info.st_size, max_bytes) + 1;
  std::string content(static_cast<std::size_t>(expected), '\0');
  std::size_t used = 0;
  while (true) {
    if (used == content.size()) content.resize(content.size() + kCopyBuffer);
    const ssize_t got = ::read(fd->get(), content.data() + used, content.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return os_error(errno);
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    if (used > max_bytes) return Error::invalid(fmt::format(fmt::runtime(kLargerThan), max_bytes));
  }
  content.resize(used);
  return content;
}

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path parent = target.parent_path();
  if (parent.empty() || parent == target) return Error::invalid(std::string(kNoParentDirectory));
  const std::string name = target.has_filename() ? utf8_lossy(target.filename().string()) : "file";
  const std::filesystem::path temporary =
      parent / fmt::format(fmt::runtime(kTemporaryName), name, ::getpid());
  const TargetLock lock(lock_key(parent, target.filename()));
  return write_and_replace(temporary, target, bytes);
}

Result<void> copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto source = open_regular(from, O_RDONLY);
  if (!source.has_value()) return std::move(source).error();
  struct stat info {};
  if (::fstat(source->get(), &info) != 0) return os_error(errno);
  auto target = open_regular(to, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  if (!target.has_value()) return std::move(target).error();
  if (::fchmod(target->get(), info.st_mode & 07777) != 0) return os_error(errno);
  std::array<char, kCopyBuffer> buffer{};
  while (true) {
    const ssize_t got = ::read(source->get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return os_error(errno);
    if (got == 0) return {};
    const auto written =
        write_all(target->get(), std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    if (!written.has_value()) return written;
  }
}

Result<void> create_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return os_error(ec.value());
  return {};
}

Result<void> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return os_error(errno);
  return {};
}

Result<void> create_directory(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return os_error(errno);
  return {};
}

Result<void> remove_directory(const std::filesystem::path& path) {
  if (::rmdir(path.c_str()) != 0) return os_error(errno);
  return {};
}

Result<void> remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return os_error(ec.value());
  return {};
}

Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to,
                         bool replace) {
  const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) != 0) {
    return os_error(errno);
  }
  return {};
}

}  // namespace kestrovale::os
