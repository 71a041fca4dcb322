/*
 * Reads and writes the skills lock file as JSON. Reading goes through the Record field lists
 * below, while writing builds the document by hand in target_json and skill_json, so a field added
 * to a struct needs an entry on both sides. A failed read gives an empty manifest, whereas a
 * failed write says which step went wrong. Neither takes lock_file_mutex, so a caller that reads,
 * changes and writes back has to hold it across the whole round.
 */
#include "src/skills/lock_file.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "os/files.h"
#include "os/utf8.h"
#include "src/args.h"

namespace kestrovale::app::args {

template <>
struct Record<skills::InstalledTargetInfo> {
  static constexpr std::string_view kName = "InstalledTargetInfo";
  static constexpr auto fields() {
    using T = skills::InstalledTargetInfo;
    return std::make_tuple(field("path", &T::path), field("installed_at", &T::installed_at));
  }
};

template <>
struct Record<skills::InstalledSkill> {
  static constexpr std::string_view kName = "InstalledSkill";
  static constexpr auto fields() {
    using T = skills::InstalledSkill;
    return std::make_tuple(field("registry_id", &T::registry_id), field("source", &T::source),
                           field("commit", &T::commit), field("installed_at", &T::installed_at),
                           field("targets", &T::targets));
  }
};

template <>
struct Record<skills::InstalledManifest> {
  static constexpr std::string_view kName = "InstalledManifest";
  static constexpr auto fields() {
    using T = skills::InstalledManifest;
    return std::make_tuple(field("version", &T::version), field("skills", &T::skills));
  }
};

}  // namespace kestrovale::app::args

namespace kestrovale::app::skills {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kLockFile = ".velk/library/installed.json";
constexpr std::string_view kTemporaryExtension = "json.tmp";
constexpr std::string_view kMkdirFailed = "mkdir {}: {}";
constexpr std::string_view kWriteTmpFailed = "write tmp: {}";
constexpr std::string_view kRenameFailed = "rename: {}";

// Far beyond any real lock file (one short record per installed skill); a larger file reads as
// unusable rather than filling memory.
constexpr std::uint64_t kMaxLockFileBytes = 64 * 1024 * 1024;

json target_json(const std::optional<InstalledTargetInfo>& info) {
  if (!info.has_value()) return nullptr;
  return json{{"path", info->path}, {"installed_at", info->installed_at}};
}

json skill_json(const InstalledSkill& skill) {
  // Starts as an object because a default json value is null: a skill without targets is then
  // written with {} and keeps the shape of a map.
  json targets = json::object();
  for (const auto& [id, info] : skill.targets) targets[id] = target_json(info);
  json registry_id = nullptr;
  if (skill.registry_id.has_value()) registry_id = *skill.registry_id;
  // ordered_json keeps keys in the order they are inserted, so the order here is the order in the
  // file.
  return json{{"registry_id", std::move(registry_id)},
              {"source", skill.source},
              {"commit", skill.commit},
              {"installed_at", skill.installed_at},
              {"targets", std::move(targets)}};
}

}  // namespace

std::filesystem::path lock_file_path(const std::filesystem::path& home) {
  return home / std::string(kLockFile);
}

InstalledManifest read_installed_manifest(const std::filesystem::path& path) {
  auto text = os::read_file_bounded(path, kMaxLockFileBytes);
  // A file that is missing, unreadable or over the limit ends here alike; uninstall then finds no
  // record and reports the slug as not in the local manifest.
  if (!text.has_value()) return InstalledManifest{};
  auto manifest = args::read_json_text<InstalledManifest>(*text, args::RepeatedKeys::KeepLater);
  if (!manifest.has_value()) return InstalledManifest{};
  return std::move(manifest).value();
}

std::string serialize_installed_manifest(const InstalledManifest& manifest) {
  // Filled from a std::map, so the slugs stand in byte order and equal manifests give equal text.
  json skills = json::object();
  for (const auto& [slug, skill] : manifest.skills) skills[slug] = skill_json(skill);
  const json document{{"version", manifest.version}, {"skills", std::move(skills)}};
  // Every text in the record is valid UTF-8 already (paths are made so); replacing keeps the
  // writer from throwing should one not be.
  return document.dump(2, ' ', false, json::error_handler_t::replace);
}

os::Result<void> write_installed_manifest(const InstalledManifest& manifest,
                                          const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    // Comes first because the temporary file is created in this folder.
    if (auto made = os::create_directories(parent); !made.has_value()) {
      return os::Error::io(fmt::format(fmt::runtime(kMkdirFailed), os::utf8_lossy(parent.native()),
                                       made.error().text),
                           made.error().os_errno);
    }
  }
  const std::string text = serialize_installed_manifest(manifest);
  std::filesystem::path temporary = path;
  // replace_extension drops ".json" and puts in the dot itself, so installed.json becomes
  // installed.json.tmp. Staying in the same folder keeps the rename within one directory. The name
  // is fixed, so two writers at once would share the file; holding lock_file_mutex keeps them
  // apart.
  temporary.replace_extension(std::string(kTemporaryExtension));
  if (auto written = os::write_file(temporary, text); !written.has_value()) {
    return os::Error::io(fmt::format(fmt::runtime(kWriteTmpFailed), written.error().text),
                         written.error().os_errno);
  }
  if (auto renamed = os::rename_path(temporary, path, true); !renamed.has_value()) {
    return os::Error::io(fmt::format(fmt::runtime(kRenameFailed), renamed.error().text),
                         renamed.error().os_errno);
  }
  return {};
}

shell::runtime::AsyncMutex<std::monostate>& lock_file_mutex() {
  // Built on the first call, which the language makes thread-safe, and the same object for every
  // later caller. It does not hold back another process.
  static shell::runtime::AsyncMutex<std::monostate> mutex;
  return mutex;
}

}  // namespace kestrovale::app::skills
