// The installed skills as the local disk holds them: removing one from the agents' skills folders
// and the lock file, the lock file as a snapshot that says which recorded installs still have
// their SKILL.md, and which coding agents are present. None of it reaches the network.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "os/result.h"

namespace kestrovale::app::skills {

// Removes the recorded installs of `targets` (every recorded target when nullopt) of the skill
// `slug` under `home` (a folder with everything in it, a link or a file by itself) and updates the
// lock file (under lock_file_mutex). A recorded path must lie below one of the four skills roots
// and name a place inside it (no "." or ".." component counts as one), else the call stops with
// "manifest entry for SLUG/TARGET points outside known skill roots: PATH — refusing to delete"
// and the lock file stays as it was. An install that cannot be removed keeps its record; the
// others go on, the lock file is written, and the call then fails with "could not remove
// SLUG/TARGET at PATH: ERROR" per such target, joined by "; ". Fails as well with the slug rules'
// message, "skill SLUG not in local manifest" or the lock file writer's message. File work runs
// on the blocking pool.
boost::asio::awaitable<os::Result<void>> uninstall_skill_package(
    std::string slug, std::optional<std::vector<std::string>> targets, std::filesystem::path home);

struct LocalTargetSnapshot {
  std::string target;
  // Null when the lock file holds a null record for the target.
  std::optional<std::string> path;
  // True when `path`/SKILL.md exists (links followed).
  bool file_exists = false;
};

struct LocalSkillSnapshot {
  std::string slug;
  std::optional<std::string> registry_id;
  std::string source;
  std::string commit;
  std::string installed_at;
  std::vector<LocalTargetSnapshot> targets;
};

// The lock file under `home`, skills sorted by slug and each skill's targets by id (byte order).
// Reads, never writes. Blocks on the file system.
std::vector<LocalSkillSnapshot> local_manifest_snapshot(const std::filesystem::path& home);

struct DetectedAgents {
  bool own = true;
  bool claude_code = false;
  bool codex = false;
  bool gemini = false;
};

// Which agents' folders exist under `base`: ".claude"; ".codex", else ".agents"; ".gemini". The
// program's own agent is always there. Blocks on the file system.
DetectedAgents detect_agents(const std::filesystem::path& base);

}  // namespace kestrovale::app::skills
