#include "os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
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
constexpr std::string_view kStoppedForTest = "replacement stopped before its rename";
constexpr std::string_view kTemporarySuffix = ".kvtmp";
constexpr std::size_t kTemporaryRandomChars = 12;
constexpr std::string_view kTemporaryAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
// The extended attribute that marks a temporary file as ours; its value is the temporary name
// the file was made for. Names of that namespace are free to every program, but no other one
// writes this name with this value by chance.
constexpr const char* kTemporaryMarker = "user.kestrovale.temporary";
constexpr std::size_t kCopyBuffer = 64 * 1024;
// openat2 answers EAGAIN when a rename elsewhere raced with a walk through ".."; a few retries
// outlast any honest rename, while a flood of renames still ends the call.
constexpr int kOpenRetries = 64;
// A random temporary name collides only by chance.
constexpr int kTemporaryAttempts = 16;

// Set by tests only.
std::atomic<bool> stop_before_rename{false};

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

std::string random_suffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kTemporaryAlphabet.size() - 1);
  std::string suffix("-");
  for (std::size_t i = 0; i < kTemporaryRandomChars; ++i) {
    suffix.push_back(kTemporaryAlphabet[pick(generator)]);
  }
  return suffix;
}

// FNV-1a: a digest that stays the same from run to run and version to version.
std::uint64_t name_digest(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

// The temporary name of the replacement of `name`: ".<name>.kvtmp", or for a name too long to
// bear that and a random suffix within NAME_MAX, ".<digest of name>.kvtmp". The same for every
// write of that file, so that the next write of it finds what a stopped one left.
std::string temporary_name_for(std::string_view name) {
  if (1 + name.size() + kTemporarySuffix.size() + 1 + kTemporaryRandomChars <= NAME_MAX) {
    return fmt::format(".{}{}", name, kTemporarySuffix);
  }
  return fmt::format(".{:016x}{}", name_digest(name), kTemporarySuffix);
}

int lock_retrying(int fd, int operation) {
  int result = 0;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

bool carries_marker(int fd, std::string_view temporary) {
  std::array<char, NAME_MAX + 1> value{};
  const ssize_t size = ::fgetxattr(fd, kTemporaryMarker, value.data(), value.size());
  return size >= 0 && std::string_view(value.data(), static_cast<std::size_t>(size)) == temporary;
}

// Removes `temporary` in `dir` when it is what a write of ours left when it was stopped between
// naming its file and renaming it into place: a regular file that carries our marker made for
// this very name and whose lock nobody holds (a writer holds it from before the file has a name
// to after the rename). Anything else, a user's file of that name above all, stays. True when
// the name is free now.
bool remove_leftover(int dir, const std::string& temporary) {
  struct stat named {};
  if (::fstatat(dir, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  // Only a regular file is opened: opening a device may act on it.
  if (!S_ISREG(named.st_mode)) return false;
  UniqueFd file(
      ::openat(dir, temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return errno == ENOENT;
  struct stat held {};
  if (::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode)) return false;
  if (!carries_marker(file.get(), temporary)) return false;
  if (lock_retrying(file.get(), LOCK_EX | LOCK_NB) != 0) return false;  // its writer is at work
  // The name must still lead to the file checked, or another file put there meanwhile would go.
  if (::fstatat(dir, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return false;
  return ::unlinkat(dir, temporary.c_str(), 0) == 0 || errno == ENOENT;
}

// Runs `make(name)`, which fails with EEXIST when the name is taken, under `preferred`; when that
// is taken, once more after removing a leftover of ours there, and otherwise under `preferred`
// with a random suffix (the name is held by a user's file, or by a writer of the same file at
// work). Answers the name made.
template <class Make>
Result<std::string> claim_temporary_name(int dir, const std::string& preferred, Make make) {
  Result<void> made = make(preferred);
  if (!made.has_value() && made.error().os_errno == EEXIST && remove_leftover(dir, preferred)) {
    made = make(preferred);
  }
  if (made.has_value()) return preferred;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    if (made.error().os_errno != EEXIST) return std::move(made).error();
    std::string name = preferred + random_suffix();
    made = make(name);
    if (made.has_value()) return name;
  }
  return std::move(made).error();
}

// The file that a replacement writes: locked from its creation until it is closed, and marked as
// ours (where the file system keeps extended attributes) before it gets a name. Where the file
// system can, it is made without a name (O_TMPFILE) and named only once it is written and
// flushed, so that a writer stopped while writing leaves nothing behind.
class Temporary {
 public:
  static Result<Temporary> create(int dir, std::string preferred);

  int fd() const { return fd_.get(); }
  // The name of the file in its folder; empty while it has none.
  const std::string& name() const { return name_; }

  // Gives an unnamed file the name `name`; fails with EEXIST when the name is taken.
  Result<void> link_as(const std::string& name) const;
  // Gives an unnamed file its temporary name.
  Result<void> name_it();
  // Removes the file's name, if it has one, after a failure.
  void discard();
  // Takes the marker off the file once it has replaced its target.
  void unmark() const;

 private:
  Temporary(int dir, std::string preferred) : dir_(dir), preferred_(std::move(preferred)) {}
  Result<void> lock_and_mark();

  int dir_;
  std::string preferred_;
  UniqueFd fd_;
  std::string name_;
  bool marked_ = false;
};

Result<Temporary> Temporary::create(int dir, std::string preferred) {
  Temporary temporary(dir, std::move(preferred));
  temporary.fd_ = UniqueFd(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (temporary.fd_.valid()) {
    if (auto locked = temporary.lock_and_mark(); !locked.has_value()) return locked.error();
    return temporary;
  }
  // EOPNOTSUPP: a file system without unnamed files; EISDIR: a kernel without them.
  if (errno != EOPNOTSUPP && errno != EISDIR) return os_error(errno);
  // A named file then, locked and marked just after its creation.
  auto create_named = [&temporary](const std::string& name) -> Result<void> {
    UniqueFd fd(::openat(temporary.dir_, name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd.valid()) return os_error(errno);
    temporary.fd_ = std::move(fd);
    return {};
  };
  auto name = claim_temporary_name(dir, temporary.preferred_, create_named);
  if (!name.has_value()) return std::move(name).error();
  temporary.name_ = std::move(*name);
  if (auto locked = temporary.lock_and_mark(); !locked.has_value()) {
    temporary.discard();
    return locked.error();
  }
  return temporary;
}

Result<void> Temporary::lock_and_mark() {
  if (lock_retrying(fd_.get(), LOCK_EX) != 0) return os_error(errno);
  // Without the marker the write still works; only a leftover of it could not be told from a
  // user's file.
  marked_ = ::fsetxattr(fd_.get(), kTemporaryMarker, preferred_.data(), preferred_.size(), 0) == 0;
  return {};
}

Result<void> Temporary::link_as(const std::string& name) const {
  // The way to name an unnamed file without privileges: its descriptor's entry in /proc.
  const std::string self = fmt::format("/proc/self/fd/{}", fd_.get());
  if (::linkat(AT_FDCWD, self.c_str(), dir_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return os_error(errno);
  }
  return {};
}

Result<void> Temporary::name_it() {
  auto name = claim_temporary_name(
      dir_, preferred_, [this](const std::string& candidate) { return link_as(candidate); });
  if (!name.has_value()) return std::move(name).error();
  name_ = std::move(*name);
  return {};
}

void Temporary::discard() {
  if (!name_.empty()) (void)::unlinkat(dir_, name_.c_str(), 0);
  name_.clear();
}

void Temporary::unmark() const {
  if (marked_) (void)::fremovexattr(fd_.get(), kTemporaryMarker);
}

// Writes a new file in `dir` through `fill`, flushes it and renames it to `name`: readers see the
// old file or the whole new one, and whatever `name` was (a link, a hard link to a file
// elsewhere) is replaced, never written through. On failure nothing new is left.
template <class Fill>
Result<void> replace_at(int dir, const std::filesystem::path& name, bool replace,
                        std::optional<std::uint32_t> mode, Fill fill) {
  if (auto checked = check_one_name(name); !checked.has_value()) return checked;
  auto temporary = Temporary::create(dir, temporary_name_for(name.native()));
  if (!temporary.has_value()) return std::move(temporary).error();
  const int fd = temporary->fd();
  const auto fail = [&temporary](Error error) -> Result<void> {
    temporary->discard();
    return error;
  };
  if (mode.has_value() && ::fchmod(fd, *mode) != 0) return fail(os_error(errno));
  if (auto filled = fill(fd); !filled.has_value()) return fail(std::move(filled).error());
  if (::fsync(fd) != 0) return fail(os_error(errno));
  if (temporary->name().empty() && !replace) {
    // A link fails when the name is taken, so the unnamed file goes straight to its name.
    if (auto linked = temporary->link_as(name.native()); !linked.has_value()) return linked;
    temporary->unmark();
    return {};
  }
  if (temporary->name().empty()) {
    if (auto named = temporary->name_it(); !named.has_value()) return named;
  }
  if (stop_before_rename.load(std::memory_order_relaxed)) {
    return Error{ErrorKind::Cancelled, 0, std::string(kStoppedForTest)};
  }
  const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(dir, temporary->name().c_str(), dir, name.c_str(), flags) != 0) {
    return fail(os_error(errno));
  }
  temporary->unmark();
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

void stop_replacements_before_rename_for_testing(bool stop) {
  stop_before_rename.store(stop, std::memory_order_relaxed);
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
