// File and descriptor I/O helpers: metadata, canonical paths, bounded reads and crash-safe
// replacement of a file. Every function blocks on the file system: call them from a thread that
// may block (the blocking pool or a tool's own thread), never from an event-loop worker.
//
// No function here blocks on a FIFO or a device: files are opened non-blocking and anything that
// is not a regular file is refused before a byte is read or written.
//
// The functions ending in "_at" work on names inside a folder given as a descriptor (O_PATH
// descriptors included), so that what they touch cannot be redirected by renaming or swapping a
// folder above it for a symbolic link once that folder is open. Their `name` is one path
// component.
//
// Files are replaced by writing a new file in the same folder and renaming it over the name. The
// new file is written without a name where the file system allows (O_TMPFILE), so a writer
// stopped meanwhile leaves nothing; it is named only for the rename, ".<name>.kvtmp" for the file
// <name> (a digest of the name stands in for a name too long), or that name with a random suffix
// when it is taken. The writer holds an flock on the new file from its creation to its end and
// marks it with an extended attribute before it has a name. A writer killed between naming and
// renaming thus leaves a marked, unlocked ".<name>.kvtmp", which the next replacement of <name>
// removes; a file of that name without the marker, or whose lock is held, is never touched, and
// no replacement reads the folder's listing. (Where the file system keeps no unnamed files, the
// new file is named from its creation; where it keeps no extended attributes, a leftover cannot
// be told from a user's file and stays.)
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.h"
#include "os/time_format.h"
#include "os/unique_fd.h"

namespace kestrovale::os {

// The text of the Invalid error for a descriptor that is not a regular file.
inline constexpr std::string_view kNotARegularFile = "not a regular file";

// Writes all of `bytes` to `fd`, retrying short writes and EINTR.
Result<void> write_all(int fd, std::string_view bytes);

enum class FileType { Regular, Directory, Symlink, Other };

struct FileStat {
  FileType type = FileType::Other;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // the permission bits (07777)
  std::optional<SystemTime> modified;
  std::optional<SystemTime> accessed;
  std::optional<SystemTime> created;  // absent where the file system keeps no birth time

  // True when nobody may write the file: no write bit is set.
  bool readonly() const { return (mode & 0222) == 0; }
};

enum class Links { Follow, NoFollow };

// The metadata of `path`; with Links::NoFollow a symbolic link describes itself.
Result<FileStat> stat_path(const std::filesystem::path& path, Links links);

// The metadata of the open file `fd` (an O_PATH descriptor too).
Result<FileStat> stat_fd(int fd);

// The metadata of `name`, one path component, in the folder `dir`; with Links::NoFollow a
// symbolic link describes itself.
Result<FileStat> stat_at(int dir, const std::filesystem::path& name, Links links);

// How open_beneath treats symbolic links on its way.
enum class Resolve {
  // Followed while they stay beneath the folder: a link with an absolute target, or one that
  // climbs above the folder, fails with EXDEV whether or not its target exists.
  FollowBeneath,
  // None is followed: a link anywhere on the way fails with ELOOP.
  NoLinks,
};

// Opens `relative` ("." or empty for the folder itself) below the folder `dir` with openat2 and
// RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS: no step of the walk leaves `dir`, whatever is renamed
// or swapped for a link meanwhile (the kernel checks every step, ".." and links included).
// O_CLOEXEC is added. A walk that a concurrent rename disturbed is retried. Fails with the OS
// error (ENOSYS on kernels before 5.6).
Result<UniqueFd> open_beneath(int dir, const std::filesystem::path& relative, int flags,
                              Resolve resolve, mode_t mode = 0);

// Opens the file that `fd` (typically an O_PATH descriptor) refers to once more, with `flags`
// (O_CLOEXEC added): the very same file, whatever its name now leads to. Uses /proc/self/fd.
Result<UniqueFd> reopen(int fd, int flags);

// The absolute path with every link, "." and ".." resolved (realpath). Fails when the path does
// not exist or a folder on the way cannot be searched.
Result<std::filesystem::path> canonicalize(const std::filesystem::path& path);

// The whole content of the regular file at `path`, which must hold at most `max_bytes` bytes.
// Fails with Invalid kNotARegularFile for a folder, FIFO, socket or device, and with Invalid
// "file is larger than N bytes" when the file holds more (it may have grown since a size check).
Result<std::string> read_file_bounded(const std::filesystem::path& path, std::uint64_t max_bytes);

// The same for a file already open for reading: its content from the current offset.
Result<std::string> read_bounded(int fd, std::uint64_t max_bytes);

// Creates the file `path`, or truncates the regular file there, and writes all of `bytes` to it,
// flushed to disk before this returns. A new file gets `mode` narrowed by the umask; an existing
// one keeps its permission bits. Not atomic: a reader may see the file partly written, so use it
// for files under a name of their own that a rename moves into place afterwards. Fails with the
// OS error of the failing step, or Invalid kNotARegularFile for a folder, FIFO, socket or device.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes,
                        mode_t mode = 0666);

// The whole regular file `fd` (from its start, whatever the offset) into `content`, whose storage
// is reused: for callers that read many files in turn. Fails like read_bounded, and before
// reading anything when the file's size is already above `max_bytes`; `content` is then left
// in an unspecified state.
Result<void> read_whole_into(int fd, std::uint64_t max_bytes, std::string& content);

// Replaces the file `target` with `bytes` so that readers see either the old or the new content:
// the bytes go to a new temporary file in the same folder, are flushed to disk, and the temporary
// file is renamed over the target. A regular file at the target keeps its permission bits; a link
// or a hard link there is replaced, never written through. Fails with Invalid "no parent
// directory" for a path without a parent folder; otherwise with the OS error of the failing step,
// leaving the target untouched and no new file behind.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// write_file_atomic, with the new file's permission bits set to exactly `mode` (the umask does not
// narrow them) before it appears under `target`, whatever was there: for a file that must never be
// seen without its final mode, such as a downloaded program.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               std::uint32_t mode);

// write_file_atomic for the file `name` in the folder `dir`.
Result<void> write_file_atomic_at(int dir, const std::filesystem::path& name,
                                  std::string_view bytes);

// Copies the content of `from`, a regular file open for reading, to a new file that replaces
// `name` in the folder `dir` as write_file_atomic_at does, with the permission bits of `from`.
// With `replace` false an existing `name` is never replaced: the copy fails with EEXIST instead,
// also when `name` appears while the copy is written.
Result<void> copy_file_atomic_at(int from, int dir, const std::filesystem::path& name,
                                 bool replace);

// For tests: with `stop` true, every replacement stops just before the rename that would put its
// new file in place, as a writer killed there does (the new file keeps its temporary name, its
// lock is released), and fails with Cancelled.
void stop_replacements_before_rename_for_testing(bool stop);

// Creates `path` and its missing ancestors; an existing folder is no error.
Result<void> create_directories(const std::filesystem::path& path);

// Removes the file or link `path` (unlink).
Result<void> remove_file(const std::filesystem::path& path);

// Creates the one folder `path`; its parent must exist (mkdir).
Result<void> create_directory(const std::filesystem::path& path);

// Removes the empty folder `path` (rmdir).
Result<void> remove_directory(const std::filesystem::path& path);

// Removes `path` and everything below it. Links inside are removed, never followed. Stops at the
// first failure, leaving what was not yet removed.
Result<void> remove_tree(const std::filesystem::path& path);

// Removes the folder `path` and everything below it, following no link, `path` itself included:
// fails with ELOOP when `path` is a symbolic link and ENOTDIR when it is a file, touching nothing.
// Stops at the first failure.
Result<void> remove_directory_tree(const std::filesystem::path& path);

// Renames `from` to `to` (on one file system). With `replace` false an existing `to` is never
// replaced: the rename fails with EEXIST instead, also when `to` appears just before it.
Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to,
                         bool replace);

// The same operations on names inside open folders. None follows a link in `name`.
Result<void> create_directory_at(int dir, const std::filesystem::path& name);
Result<void> remove_file_at(int dir, const std::filesystem::path& name);
Result<void> remove_directory_at(int dir, const std::filesystem::path& name);
// Removes the folder `name` and everything below it, each folder opened from the one above it;
// links inside are removed, never followed. Stops at the first failure.
Result<void> remove_tree_at(int dir, const std::filesystem::path& name);
Result<void> rename_at(int from_dir, const std::filesystem::path& from_name, int to_dir,
                       const std::filesystem::path& to_name, bool replace);

}  // namespace kestrovale::os
