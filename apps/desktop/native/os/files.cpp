#include "os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <random>
#include <system_error>
#include <vector>

#include "os/os_error.h"
#include "os/unique_fd.h"
#include "os/utf8.h"

namespace kestrovale::os {
namespace {

constexpr std::string_view kLargerThan = "file is larger than {} bytes";
constexpr std::string_view kNoParentDirectory = "no parent directory";
constexpr std::string_view kNotOneName = "not a single file name: {}";
constexpr std::string_view kTemporaryPrefix = ".kvtmp-";
constexpr std::size_t kTemporaryRandomChars = 12;
constexpr std::string_view kTemporaryAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kCopyBuffer = 64 * 1024;
// openat2 answers EAGAIN when a rename elsewhere raced with a walk through ".."; a few retries
// outlast any honest rename, while a flood of renames still ends the call.
constexpr int kOpenRetries = 64;
// A new temporary name collides only by chance, or when a cleaner removed the file before its
// writer could lock it.
constexpr int kTemporaryAttempts = 16;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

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

Result<FileStat> stat_x(int dir, const char* path, int flags) {
  struct statx info {};
  if (::statx(dir, path, flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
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

// `name` must be one component: the "_at" functions never walk a path.
Result<void> check_one_name(const std::filesystem::path& name) {
  const std::string& text = name.native();
  if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos) {
    return Error::invalid(fmt::format(fmt::runtime(kNotOneName), utf8_lossy(text)));
  }
  return {};
}

std::string random_temporary_name() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kTemporaryAlphabet.size() - 1);
  std::string name(kTemporaryPrefix);
  for (std::size_t i = 0; i < kTemporaryRandomChars; ++i) {
    name.push_back(kTemporaryAlphabet[pick(generator)]);
  }
  return name;
}

bool is_temporary_name(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix)) return false;
  name.remove_prefix(kTemporaryPrefix.size());
  return name.size() == kTemporaryRandomChars && std::all_of(name.begin(), name.end(), [](char c) {
           return kTemporaryAlphabet.find(c) != std::string_view::npos;
         });
}

int lock_retrying(int fd, int operation) {
  int result = 0;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Removes the temporary files in `dir` whose writers are gone. A writer holds the lock of its
// temporary file from just after creating it until after the rename, so a lock that can be taken
// belongs to nobody; the name must still lead to the locked file, or a file renamed into place
// meanwhile would go. Failures leave the file for a later write.
void remove_stale_temporaries(int dir) {
  UniqueFd listing(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.valid()) return;
  DirPtr folder(::fdopendir(listing.get()));
  if (folder == nullptr) return;
  listing.release();
  const int folder_fd = ::dirfd(folder.get());
  while (const dirent* entry = ::readdir(folder.get())) {
    if (!is_temporary_name(entry->d_name)) continue;
    UniqueFd file(::openat(folder_fd, entry->d_name,
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) continue;
    struct stat held {};
    if (::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (lock_retrying(file.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is at work
    struct stat named {};
    if (::fstatat(folder_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) continue;
    (void)::unlinkat(folder_fd, entry->d_name, 0);
  }
}

// A new, locked temporary file in `dir`.
struct Temporary {
  UniqueFd fd;
  std::string name;
};

Result<Temporary> create_temporary(int dir) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::string name = random_temporary_name();
    UniqueFd fd(::openat(dir, name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd.valid() && errno == EEXIST) continue;
    if (!fd.valid()) return os_error(errno);
    if (lock_retrying(fd.get(), LOCK_EX) != 0) {
      const int err = errno;
      (void)::unlinkat(dir, name.c_str(), 0);
      return os_error(err);
    }
    // A cleaner may have taken the file in the instant before the lock: then it is unlinked.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return os_error(errno);
    if (info.st_nlink == 0) continue;
    return Temporary{std::move(fd), std::move(name)};
  }
  return os_error(EEXIST);
}

// Writes a new file in `dir` through `fill`, flushes it and renames it to `name`: readers see the
// old file or the whole new one, and whatever `name` was (a link, a hard link to a file
// elsewhere) is replaced, never written through. On failure the temporary file is removed.
template <class Fill>
Result<void> replace_at(int dir, const std::filesystem::path& name, bool replace,
                        std::optional<std::uint32_t> mode, Fill fill) {
  if (auto checked = check_one_name(name); !checked.has_value()) return checked;
  remove_stale_temporaries(dir);
  auto temporary = create_temporary(dir);
  if (!temporary.has_value()) return std::move(temporary).error();
  const int fd = temporary->fd.get();
  const auto fail = [&](Error error) -> Result<void> {
    (void)::unlinkat(dir, temporary->name.c_str(), 0);
    return error;
  };
  if (mode.has_value() && ::fchmod(fd, *mode) != 0) return fail(os_error(errno));
  if (auto filled = fill(fd); !filled.has_value()) return fail(std::move(filled).error());
  if (::fsync(fd) != 0) return fail(os_error(errno));
  const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(dir, temporary->name.c_str(), dir, name.c_str(), flags) != 0) {
    return fail(os_error(errno));
  }
  return {};
}

Result<void> copy_all(int from, int to) {
  std::array<char, kCopyBuffer> buffer{};
  while (true) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return os_error(errno);
    if (got == 0) return {};
    const auto written =
        write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    if (!written.has_value()) return written;
  }
}

Result<void> remove_tree_in(int folder);

// Removes one entry of `folder`: unlink never follows a link, and a folder (EISDIR) is emptied
// first, opened from `folder` without following a link either.
Result<void> remove_entry(int folder, const char* name) {
  if (::unlinkat(folder, name, 0) == 0) return {};
  if (errno != EISDIR) return os_error(errno);
  UniqueFd inner(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!inner.valid()) return os_error(errno);
  if (auto emptied = remove_tree_in(inner.get()); !emptied.has_value()) return emptied;
  if (::unlinkat(folder, name, AT_REMOVEDIR) != 0) return os_error(errno);
  return {};
}

// Removes everything inside the open folder `folder`. The names are read first: removing while
// reading may skip entries.
Result<void> remove_tree_in(int folder) {
  std::vector<std::string> names;
  {
    UniqueFd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid()) return os_error(errno);
    DirPtr dir(::fdopendir(listing.get()));
    if (dir == nullptr) return os_error(errno);
    listing.release();
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) return os_error(errno);
        break;
      }
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
  }
  for (const std::string& name : names) {
    if (auto removed = remove_entry(folder, name.c_str()); !removed.has_value()) return removed;
  }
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
  return stat_x(AT_FDCWD, path.c_str(), links == Links::NoFollow ? AT_SYMLINK_NOFOLLOW : 0);
}

Result<FileStat> stat_fd(int fd) { return stat_x(fd, "", AT_EMPTY_PATH); }

Result<FileStat> stat_at(int dir, const std::filesystem::path& name, Links links) {
  if (auto checked = check_one_name(name); !checked.has_value()) return std::move(checked).error();
  return stat_x(dir, name.c_str(), links == Links::NoFollow ? AT_SYMLINK_NOFOLLOW : 0);
}

Result<UniqueFd> open_beneath(int dir, const std::filesystem::path& relative, int flags,
                              Resolve resolve, mode_t mode) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // openat2 refuses a mode without O_CREAT or O_TMPFILE.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) how.mode = mode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  if (resolve == Resolve::NoLinks) how.resolve |= RESOLVE_NO_SYMLINKS;
  const char* name = relative.empty() ? "." : relative.c_str();
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, dir, name, &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    if (errno == EINTR || (errno == EAGAIN && attempt < kOpenRetries)) continue;
    return os_error(errno);
  }
}

Result<UniqueFd> reopen(int fd, int flags) {
  const std::string link = fmt::format("/proc/self/fd/{}", fd);
  UniqueFd reopened(::open(link.c_str(), flags | O_CLOEXEC));
  if (!reopened.valid()) return os_error(errno);
  return reopened;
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
  return read_bounded(fd->get(), max_bytes);
}

Result<std::string> read_bounded(int fd, std::uint64_t max_bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return Error::invalid(std::string(kNotARegularFile));
  // Read straight into the string, sized for the file as it is now (one byte more, so that the
  // end shows in one read); a file that grows meanwhile grows the string.
  const std::uint64_t expected = std::min<std::uint64_t>(info.st_size, max_bytes) + 1;
  std::string content(static_cast<std::size_t>(expected), '\0');
  std::size_t used = 0;
  while (true) {
    if (used == content.size()) content.resize(content.size() + kCopyBuffer);
    const ssize_t got = ::read(fd, content.data() + used, content.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return os_error(errno);
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    if (used > max_bytes) return Error::invalid(fmt::format(fmt::runtime(kLargerThan), max_bytes));
  }
  content.resize(used);
  return content;
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  auto fd = open_regular(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (!fd.has_value()) return std::move(fd).error();
  if (auto written = write_all(fd->get(), bytes); !written.has_value()) return written;
  if (::fsync(fd->get()) != 0) return os_error(errno);
  return {};
}

Result<void> read_whole_into(int fd, std::uint64_t max_bytes, std::string& content) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return Error::invalid(std::string(kNotARegularFile));
  const auto larger = [max_bytes] {
    return Error::invalid(fmt::format(fmt::runtime(kLargerThan), max_bytes));
  };
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return larger();
  // Sized for the file as it is now, one byte more so that the end shows in one read; a file
  // that grows meanwhile grows the string.
  content.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t used = 0;
  while (true) {
    if (used == content.size()) content.resize(content.size() + kCopyBuffer);
    const ssize_t got =
        ::pread(fd, content.data() + used, content.size() - used, static_cast<off_t>(used));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return os_error(errno);
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    if (used > max_bytes) return larger();
  }
  content.resize(used);
  return {};
}

namespace {

// The folder that holds `target`, for the "_at" functions.
Result<UniqueFd> open_parent(const std::filesystem::path& target) {
  const std::filesystem::path parent = target.parent_path();
  if (parent.empty() || parent == target) return Error::invalid(std::string(kNoParentDirectory));
  UniqueFd dir(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return os_error(errno);
  return dir;
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  auto dir = open_parent(target);
  if (!dir.has_value()) return std::move(dir).error();
  return write_file_atomic_at(dir->get(), target.filename(), bytes);
}

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               std::uint32_t mode) {
  auto dir = open_parent(target);
  if (!dir.has_value()) return std::move(dir).error();
  return replace_at(dir->get(), target.filename(), true, mode,
                    [bytes](int fd) { return write_all(fd, bytes); });
}

Result<void> write_file_atomic_at(int dir, const std::filesystem::path& name,
                                  std::string_view bytes) {
  // The replacement keeps the permission bits of the regular file it replaces (not those of a
  // link's target: the link itself is what gets replaced).
  std::optional<std::uint32_t> mode;
  struct stat existing {};
  if (!name.empty() && ::fstatat(dir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(existing.st_mode)) {
    mode = existing.st_mode & 07777;
  }
  return replace_at(dir, name, true, mode, [bytes](int fd) { return write_all(fd, bytes); });
}

Result<void> copy_file_atomic_at(int from, int dir, const std::filesystem::path& name,
                                 bool replace) {
  struct stat info {};
  if (::fstat(from, &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return Error::invalid(std::string(kNotARegularFile));
  return replace_at(dir, name, replace, info.st_mode & 07777,
                    [from](int fd) { return copy_all(from, fd); });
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

Result<void> remove_directory_tree(const std::filesystem::path& path) {
  // "a/b/" names the folder b as "a/b" does.
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::filesystem::path folder(text);
  std::filesystem::path parent = folder.parent_path();
  if (parent.empty()) parent = ".";
  UniqueFd dir(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return os_error(errno);
  return remove_tree_at(dir.get(), folder.filename());
}

Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to,
                         bool replace) {
  const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) != 0) {
    return os_error(errno);
  }
  return {};
}

Result<void> create_directory_at(int dir, const std::filesystem::path& name) {
  if (auto checked = check_one_name(name); !checked.has_value()) return checked;
  if (::mkdirat(dir, name.c_str(), 0777) != 0) return os_error(errno);
  return {};
}

Result<void> remove_file_at(int dir, const std::filesystem::path& name) {
  if (auto checked = check_one_name(name); !checked.has_value()) return checked;
  if (::unlinkat(dir, name.c_str(), 0) != 0) return os_error(errno);
  return {};
}

Result<void> remove_directory_at(int dir, const std::filesystem::path& name) {
  if (auto checked = check_one_name(name); !checked.has_value()) return checked;
  if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return os_error(errno);
  return {};
}

Result<void> remove_tree_at(int dir, const std::filesystem::path& name) {
  if (auto checked = check_one_name(name); !checked.has_value()) return checked;
  UniqueFd folder(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return os_error(errno);
  if (auto emptied = remove_tree_in(folder.get()); !emptied.has_value()) return emptied;
  if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return os_error(errno);
  return {};
}

Result<void> rename_at(int from_dir, const std::filesystem::path& from_name, int to_dir,
                       const std::filesystem::path& to_name, bool replace) {
  if (auto checked = check_one_name(from_name); !checked.has_value()) return checked;
  if (auto checked = check_one_name(to_name); !checked.has_value()) return checked;
  const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(from_dir, from_name.c_str(), to_dir, to_name.c_str(), flags) != 0) {
    return os_error(errno);
  }
  return {};
}

}  // namespace kestrovale::os
