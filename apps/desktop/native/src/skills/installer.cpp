#include "src/skills/installer.h"

#include <fmt/format.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>

#include "os/files.h"
#include "os/time_format.h"
#include "os/utf8.h"
#include "shell/runtime/runtime.h"
#include "src/skills/digest.h"
#include "src/skills/lock_file.h"
#include "src/skills/scripts_archive.h"
#include "src/skills/targets.h"

namespace kestrovale::app::skills {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using os::Error;
using shell::runtime::run_blocking;

constexpr std::string_view kBodyHashMismatch = "body hash mismatch: expected {}, got {}";
constexpr std::string_view kInvalidBody = "invalid SKILL.md body: {}";
constexpr std::string_view kMissingManifestHash = "scripts archive metadata missing manifest hash";
constexpr std::string_view kMissingScriptEntries =
    "scripts archive metadata missing script entries";
constexpr std::string_view kUnknownTarget = "unknown target: {}";
constexpr std::string_view kMkdirParent = "mkdir parent: {}";
constexpr std::string_view kMkdirTmp = "mkdir tmp: {}";
constexpr std::string_view kWriteSkillMd = "write SKILL.md: {}";
constexpr std::string_view kMkdirScriptParent = "mkdir script parent: {}";
constexpr std::string_view kWriteScript = "write {}: {}";
constexpr std::string_view kRemoveExisting = "remove existing: {}";
constexpr std::string_view kRenameTmp = "rename tmp -> dest: {}";

constexpr std::string_view kSkillMd = "SKILL.md";
// Agents run the scripts, so an executable one keeps its execute bits on disk.
constexpr mode_t kExecutableScriptMode = 0755;
constexpr mode_t kScriptMode = 0644;

using Scripts = std::vector<ArchivedScript>;
using SharedArgs = std::shared_ptr<const InstallArgs>;

Error step_failure(std::string_view text, const Error& cause) {
  return Error{cause.kind, cause.os_errno, fmt::format(fmt::runtime(text), cause.text)};
}

// Checks 1 to 3: the slug, the body against its hash, the SKILL.md layout.
os::Result<void> check_body(const InstallArgs& args) {
  if (auto slug = check_skill_slug(args.slug); !slug.has_value()) return slug;
  const std::string computed = sha256_hex(args.body);
  if (computed != args.body_hash) {
    return Error::invalid(fmt::format(fmt::runtime(kBodyHashMismatch), args.body_hash, computed));
  }
  if (auto parsed = parse_skill_md(args.body); !parsed.has_value()) {
    return Error::invalid(fmt::format(fmt::runtime(kInvalidBody), parsed.error().text));
  }
  return {};
}

// The archive's scripts of the skill, checked against the expected list and manifest hash.
os::Result<Scripts> read_checked_scripts(const InstallArgs& args, const std::string& archive,
                                         const std::string& skill_folder) {
  auto scripts = read_scripts_archive(archive, skill_folder, args.body);
  if (!scripts.has_value()) return std::move(scripts).error();
  auto checked = check_script_entries(*scripts, *args.script_entries, *args.scripts_manifest_hash);
  if (!checked.has_value()) return std::move(checked).error();
  return std::move(scripts).value();
}

// Check 4: for a skill with a scripts archive, download it and check its scripts; none for a
// skill without one.
asio::awaitable<os::Result<Scripts>> checked_scripts(SharedArgs args, DownloadLimits limits) {
  if (!args->scripts_archive_url.has_value()) co_return Scripts{};
  if (!args->scripts_manifest_hash.has_value())
    co_return Error::invalid(std::string(kMissingManifestHash));
  if (!args->script_entries.has_value())
    co_return Error::invalid(std::string(kMissingScriptEntries));
  os::Result<std::string> archive = Error::internal("no archive");
  if (args->scripts_archive_hash.has_value()) {
    archive = co_await download_and_verify(*args->scripts_archive_url, *args->scripts_archive_hash,
                                           limits);
  } else {
    archive = co_await download_skill_file(*args->scripts_archive_url, limits);
  }
  if (!archive.has_value()) co_return std::move(archive).error();
  auto folder = skill_dir_from_source_url(args->source_url);
  if (!folder.has_value()) co_return std::move(folder).error();
  // Decompressing and hashing can take a while for a large archive: not on an event-loop worker.
  auto read = [args, bytes = std::move(archive).value(), skill_folder = std::move(folder).value()] {
    return read_checked_scripts(*args, bytes, skill_folder);
  };
  co_return co_await run_blocking(std::move(read));
}

// "." + slug + ".tmp-" + nanoseconds since 1970, beside the install folder.
fs::path temporary_folder(const fs::path& install_folder) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  std::string name = install_folder.filename().native();
  if (name.empty()) name = "skill";
  fs::path parent = install_folder.parent_path();
  if (parent.empty()) parent = ".";
  return parent / fmt::format(".{}.tmp-{}", name, nanos);
}

os::Result<void> write_contents(const fs::path& folder, const std::string& body,
                                const Scripts& scripts) {
  if (auto written = os::write_file(folder / std::string(kSkillMd), body); !written.has_value()) {
    return step_failure(kWriteSkillMd, written.error());
  }
  for (const ArchivedScript& script : scripts) {
    const fs::path place = folder / script.path;
    if (auto made = os::create_directories(place.parent_path()); !made.has_value()) {
      return step_failure(kMkdirScriptParent, made.error());
    }
    const mode_t mode = is_executable_mode(script.unix_mode) ? kExecutableScriptMode : kScriptMode;
    if (auto written = os::write_file(place, script.bytes, mode); !written.has_value()) {
      const Error& cause = written.error();
      return Error{cause.kind, cause.os_errno,
                   fmt::format(fmt::runtime(kWriteScript), script.path, cause.text)};
    }
  }
  return {};
}

// Writes the skill into a new temporary folder and swaps it in for the install folder. The
// temporary folder is gone afterwards, whatever happened.
os::Result<void> install_to_folder(const fs::path& install_folder, const std::string& body,
                                   const Scripts& scripts) {
  if (auto made = os::create_directories(install_folder.parent_path()); !made.has_value()) {
    return step_failure(kMkdirParent, made.error());
  }
  const fs::path temporary = temporary_folder(install_folder);
  if (auto made = os::create_directories(temporary); !made.has_value()) {
    return step_failure(kMkdirTmp, made.error());
  }
  auto fail = [&temporary](Error error) -> os::Result<void> {
    (void)os::remove_tree(temporary);
    return error;
  };
  if (auto written = write_contents(temporary, body, scripts); !written.has_value()) {
    return fail(std::move(written).error());
  }
  if (auto removed = remove_install_folder(install_folder); !removed.has_value()) {
    return fail(step_failure(kRemoveExisting, removed.error()));
  }
  if (auto renamed = os::rename_path(temporary, install_folder, true); !renamed.has_value()) {
    return fail(step_failure(kRenameTmp, renamed.error()));
  }
  return {};
}

struct TargetsOutcome {
  SkillInstallReport report;
  std::map<std::string, std::optional<InstalledTargetInfo>> installed;
};

// Step 7: every target in the given order, whatever happened to the ones before.
TargetsOutcome install_targets(const InstallArgs& args, const Scripts& scripts,
                               const fs::path& home, const std::string& installed_at) {
  TargetsOutcome outcome;
  for (const std::string& id : args.targets) {
    const SkillTarget* target = find_skill_target(id);
    if (target == nullptr) {
      outcome.report.failed_targets.push_back({id, fmt::format(fmt::runtime(kUnknownTarget), id)});
      continue;
    }
    const fs::path install_folder = home / std::string(target->folder) / args.slug;
    if (auto installed = install_to_folder(install_folder, args.body, scripts);
        !installed.has_value()) {
      outcome.report.failed_targets.push_back({id, installed.error().text});
      continue;
    }
    outcome.report.installed_targets.push_back(id);
    outcome.installed[id] =
        InstalledTargetInfo{os::utf8_lossy(install_folder.native()), installed_at};
  }
  return outcome;
}

// Step 9: the skill's record replaced whole by this install's.
os::Result<void> record_install(const fs::path& home, const InstallArgs& args,
                                std::map<std::string, std::optional<InstalledTargetInfo>> targets,
                                const std::string& installed_at) {
  const fs::path path = lock_file_path(home);
  InstalledManifest manifest = read_installed_manifest(path);
  manifest.skills[args.slug] =
      InstalledSkill{args.registry_id, args.source, args.commit, installed_at, std::move(targets)};
  return write_installed_manifest(manifest, path);
}

}  // namespace

os::Result<void> remove_install_folder(const fs::path& path) {
  auto found = os::stat_path(path, os::Links::NoFollow);
  if (!found.has_value()) return {};
  if (found->type == os::FileType::Symlink) return os::remove_file(path);
  return os::remove_directory_tree(path);
}

asio::awaitable<os::Result<SkillInstallReport>> install_skill_package(InstallArgs args,
                                                                      fs::path home,
                                                                      DownloadLimits limits) {
  if (auto checked = check_body(args); !checked.has_value()) co_return std::move(checked).error();
  const SharedArgs shared = std::make_shared<const InstallArgs>(std::move(args));
  auto scripts = co_await checked_scripts(shared, limits);
  if (!scripts.has_value()) co_return std::move(scripts).error();

  const std::string installed_at = os::format_rfc3339_offset(std::chrono::system_clock::now());
  auto install = [shared, home, installed_at, files = std::move(scripts).value()] {
    return install_targets(*shared, files, home, installed_at);
  };
  TargetsOutcome outcome = co_await run_blocking(std::move(install));
  if (outcome.report.installed_targets.empty()) co_return std::move(outcome.report);

  auto guard = co_await lock_file_mutex().lock();
  auto record = [shared, home, installed_at, targets = std::move(outcome.installed)] {
    return record_install(home, *shared, targets, installed_at);
  };
  auto recorded = co_await run_blocking(std::move(record));
  if (!recorded.has_value()) co_return std::move(recorded).error();
  co_return std::move(outcome.report);
}

}  // namespace kestrovale::app::skills
