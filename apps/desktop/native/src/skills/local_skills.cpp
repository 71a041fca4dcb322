#include "src/skills/local_skills.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <memory>

#include "os/files.h"
#include "os/utf8.h"
#include "shell/runtime/runtime.h"
#include "src/skills/lock_file.h"
#include "src/skills/parser.h"
#include "src/skills/targets.h"

namespace kestrovale::app::skills {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using os::Error;
using shell::runtime::run_blocking;

constexpr std::string_view kNotInManifest = "skill {} not in local manifest";
constexpr std::string_view kOutsideRoots =
    "manifest entry for {}/{} points outside known skill roots: {} \u2014 refusing to delete";
constexpr std::string_view kNotRemoved = "could not remove {}/{} at {}: {}";

using Components = std::vector<std::string_view>;

// The components of a path as written: "/" for a leading root, then the names between
// separators; empty names and "." are dropped, as a path's component walk does.
Components components(std::string_view path) {
  Components out;
  if (path.starts_with('/')) out.emplace_back("/");
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (!name.empty() && name != ".") out.push_back(name);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// True when `recorded` lies strictly below one of the skills roots under `home`, compared
// component by component as recorded (not resolved), with no ".." anywhere. The root itself does
// not count: removing it would remove every skill of that agent.
bool is_below_skills_root(std::string_view recorded, const fs::path& home) {
  const Components path = components(recorded);
  if (std::find(path.begin(), path.end(), "..") != path.end()) return false;
  return std::any_of(kSkillTargets.begin(), kSkillTargets.end(), [&](const SkillTarget& target) {
    const std::string root_text = (home / std::string(target.folder)).native();
    const Components root = components(root_text);
    return path.size() > root.size() && std::equal(root.begin(), root.end(), path.begin());
  });
}

bool exists_following_links(const fs::path& path) {
  return os::stat_path(path, os::Links::Follow).has_value();
}

// Removes whatever stands at a recorded install: a folder with everything in it, a link or a plain
// file by itself. Links are never followed.
os::Result<void> remove_recorded_install(const fs::path& path) {
  auto found = os::stat_path(path, os::Links::NoFollow);
  if (!found.has_value()) return {};
  if (found->type == os::FileType::Directory) return os::remove_directory_tree(path);
  return os::remove_file(path);
}

// Steps 3 to 8: read the lock file, remove the installs, write the lock file back. A target whose
// install cannot be removed keeps its record, so the lock file never loses an install that is
// still on disk, and the call fails naming it once the others are done.
os::Result<void> uninstall_recorded(const std::string& slug,
                                    const std::optional<std::vector<std::string>>& targets,
                                    const fs::path& home) {
  const fs::path lock_file = lock_file_path(home);
  InstalledManifest manifest = read_installed_manifest(lock_file);
  const auto skill = manifest.skills.find(slug);
  if (skill == manifest.skills.end()) {
    return Error::not_found(fmt::format(fmt::runtime(kNotInManifest), slug));
  }
  auto& recorded = skill->second.targets;
  std::vector<std::string> names;
  if (targets.has_value()) {
    names = *targets;
  } else {
    for (const auto& entry : recorded) names.push_back(entry.first);
  }
  std::vector<std::string> kept;
  std::vector<std::string> failures;
  for (const std::string& name : names) {
    const auto found = recorded.find(name);
    if (found == recorded.end() || !found->second.has_value()) continue;
    if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
    const std::string& path = found->second->path;
    if (!is_below_skills_root(path, home)) {
      return Error::invalid(fmt::format(fmt::runtime(kOutsideRoots), slug, name, path));
    }
    // An install that is gone already is no obstacle.
    if (!exists_following_links(path)) continue;
    if (auto removed = remove_recorded_install(path); !removed.has_value()) {
      kept.push_back(name);
      failures.push_back(
          fmt::format(fmt::runtime(kNotRemoved), slug, name, path, removed.error().text));
    }
  }
  for (const std::string& name : names) {
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) recorded.erase(name);
  }
  if (recorded.empty()) manifest.skills.erase(skill);
  if (auto written = write_installed_manifest(manifest, lock_file); !written.has_value()) {
    return written;
  }
  if (!failures.empty()) return Error::io(fmt::format("{}", fmt::join(failures, "; ")));
  return {};
}

LocalSkillSnapshot snapshot_of(const std::string& slug, const InstalledSkill& skill) {
  LocalSkillSnapshot out{slug,         skill.registry_id,  skill.source,
                         skill.commit, skill.installed_at, {}};
  // The map holds the targets in byte order of their ids already.
  for (const auto& [target, info] : skill.targets) {
    LocalTargetSnapshot entry{target, std::nullopt, false};
    if (info.has_value()) {
      entry.path = info->path;
      entry.file_exists = exists_following_links(fs::path(info->path) / "SKILL.md");
    }
    out.targets.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

asio::awaitable<os::Result<void>> uninstall_skill_package(
    std::string slug, std::optional<std::vector<std::string>> targets, fs::path home) {
  if (auto checked = check_skill_slug(slug); !checked.has_value()) co_return checked;
  auto guard = co_await lock_file_mutex().lock();
  auto uninstall = [slug = std::move(slug), targets = std::move(targets), home = std::move(home)] {
    return uninstall_recorded(slug, targets, home);
  };
  co_return co_await run_blocking(std::move(uninstall));
}

std::vector<LocalSkillSnapshot> local_manifest_snapshot(const fs::path& home) {
  const InstalledManifest manifest = read_installed_manifest(lock_file_path(home));
  std::vector<LocalSkillSnapshot> skills;
  // The map holds the skills in byte order of their slugs already.
  for (const auto& [slug, skill] : manifest.skills) skills.push_back(snapshot_of(slug, skill));
  return skills;
}

DetectedAgents detect_agents(const fs::path& base) {
  DetectedAgents agents;
  agents.claude_code = exists_following_links(base / ".claude");
  agents.codex =
      exists_following_links(base / ".codex") || exists_following_links(base / ".agents");
  agents.gemini = exists_following_links(base / ".gemini");
  return agents;
}

}  // namespace kestrovale::app::skills
