// Installing one skill into the skills folders of the local coding agents: everything the caller
// hands over is checked first (slug, body hash, SKILL.md layout, and for a skill with scripts the
// downloaded archive against its script list), and only then is each target written, through a
// temporary folder beside the install folder that replaces the old install with one rename.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "os/result.h"
#include "src/skills/download.h"
#include "src/skills/parser.h"

namespace kestrovale::app::skills {

struct InstallArgs {
  std::string slug;
  std::string registry_id;
  std::string source;
  std::string commit;
  // Read only for a skill with a scripts archive: it names the skill's folder in the archive.
  std::string source_url;
  std::string body;
  std::string body_hash;
  std::optional<std::string> scripts_archive_url;
  std::optional<std::string> scripts_archive_hash;
  std::optional<std::string> scripts_manifest_hash;
  std::optional<std::vector<ExpectedScriptEntry>> script_entries;
  // In processing order; repeats allowed.
  std::vector<std::string> targets;
};

struct FailedTarget {
  std::string target;
  std::string error;
};

struct SkillInstallReport {
  std::vector<std::string> installed_targets;
  std::vector<FailedTarget> failed_targets;
};

// Checks `args`, installs the skill to each target under `home` and records the installed
// targets in the lock file (under lock_file_mutex). A failing check fails the call before
// anything is written; a failing target is reported in the report and the others go on; a lock
// file that cannot be written fails the call with the writer's message. File work runs on the
// blocking pool.
boost::asio::awaitable<os::Result<SkillInstallReport>> install_skill_package(
    InstallArgs args, std::filesystem::path home, DownloadLimits limits = {});

// Removes whatever stands at `path` without following a link there or below: a symbolic link is
// unlinked, a folder removed with everything in it. A file is left alone and fails with "Not a
// directory (os error 20)". Nothing there is no failure. Blocks on the file system.
os::Result<void> remove_install_folder(const std::filesystem::path& path);

}  // namespace kestrovale::app::skills
