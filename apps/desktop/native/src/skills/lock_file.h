// The skills lock file, ".velk/library/installed.json" under the home folder: which skills the
// program installed into which agents' skills folders, from which source and commit, and when.
// Install and uninstall read it, change their copy and write it back whole; the local manifest
// snapshot only reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "os/result.h"
#include "shell/runtime/async_lock.h"

namespace kestrovale::app::skills {

struct InstalledTargetInfo {
  std::string path;
  std::string installed_at;
};

struct InstalledSkill {
  std::optional<std::string> registry_id;
  std::string source;
  std::string commit;
  std::string installed_at;
  // By target id; a null record is kept as written.
  std::map<std::string, std::optional<InstalledTargetInfo>> targets;
};

struct InstalledManifest {
  std::uint32_t version = 1;
  // By slug.
  std::map<std::string, InstalledSkill> skills;
};

// `home` joined with ".velk/library/installed.json".
std::filesystem::path lock_file_path(const std::filesystem::path& home);

// The manifest in the file at `path`. Never fails: a missing, unreadable or malformed file (not
// one JSON value, a wrong shape, a field missing or named twice in one record, a version outside
// 0 to 4294967295) reads as version 1 with no skills. Unknown keys are ignored; a slug or target
// id repeated in one map keeps its later record. Blocks on the file system.
InstalledManifest read_installed_manifest(const std::filesystem::path& path);

// Writes `manifest` as pretty JSON (two-space indent, no newline at the end) to
// "installed.json.tmp" beside `path`, then renames it over `path`. Fails with "mkdir <parent>:
// <error>", "write tmp: <error>" or "rename: <error>" (the temporary file then stays); a reader
// never sees a partly written lock file. Blocks on the file system.
os::Result<void> write_installed_manifest(const InstalledManifest& manifest,
                                          const std::filesystem::path& path);

// The manifest's file text, as write_installed_manifest writes it.
std::string serialize_installed_manifest(const InstalledManifest& manifest);

// Held around every read, change and write of the lock file by the commands of this process, so
// that overlapping installs and uninstalls never lose each other's update.
shell::runtime::AsyncMutex<std::monostate>& lock_file_mutex();

}  // namespace kestrovale::app::skills
