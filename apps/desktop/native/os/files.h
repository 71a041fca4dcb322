// File and descriptor I/O helpers: metadata, canonical paths, bounded reads and crash-safe
// replacement of a file. Every function blocks on the file system: call them from a thread that
// may block (the blocking pool or a tool's own thread), never from an event-loop worker.
//
// No function here blocks on a FIFO or a device: files are opened non-blocking and anything that
// is not a regular file is refused before a byte is read or written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.h"
#include "os/time_format.h"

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

// The absolute path with every link, "." and ".." resolved (realpath). Fails when the path does
// not exist or a folder on the way cannot be searched.
Result<std::filesystem::path> canonicalize(const std::filesystem::path& path);

// The whole content of the regular file at `path`, which must hold at most `max_bytes` bytes.
// Fails with Invalid kNotARegularFile for a folder, FIFO, socket or device, and with Invalid
// "file is larger than N bytes" when the file holds more (it may have grown since a size check).
Result<std::string> read_file_bounded(const std::filesystem::path& path, std::uint64_t max_bytes);

// Replaces the file `target` with `bytes` so that readers see either the old or the new content:
// the bytes go to "." + name + ".tmp-" + process id in the same folder, are flushed to disk, and
// the temporary file is renamed over the target. A target that exists keeps its permission bits.
// Writes to one target from this process are serialised, since they share the temporary name.
// Fails with Invalid "no parent directory" for a path without a parent folder; otherwise with the
// OS error of the failing step, leaving the target untouched (and the temporary file behind).
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Copies the regular file `from` to `to`, creating or truncating `to`, which gets the permission
// bits of `from`. A link at `to` is refused rather than followed.
Result<void> copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to);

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

// Renames `from` to `to` (on one file system). With `replace` false an existing `to` is never
// replaced: the rename fails with EEXIST instead, also when `to` appears just before it.
Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to,
                         bool replace);

}  // namespace kestrovale::os
