#include "src/commands/skills/skills.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "os/known_folders.h"
#include "src/command_router.h"
#include "src/skills/installer.h"
#include "src/skills/local_skills.h"

namespace kestrovale::app::args {

template <>
struct Record<app::skills::ExpectedScriptEntry> {
  static constexpr std::string_view kName = "ExpectedScriptEntry";
  static constexpr auto fields() {
    using T = app::skills::ExpectedScriptEntry;
    return std::make_tuple(field("path", &T::path), field("sha256", &T::sha256),
                           field("executable", &T::executable));
  }
};

template <>
struct Record<app::skills::InstallArgs> {
  static constexpr std::string_view kName = "InstallArgs";
  static constexpr auto fields() {
    using T = app::skills::InstallArgs;
    return std::make_tuple(
        field("slug", &T::slug), field("registry_id", &T::registry_id), field("source", &T::source),
        field("commit", &T::commit), field("source_url", &T::source_url), field("body", &T::body),
        field("body_hash", &T::body_hash), field("scripts_archive_url", &T::scripts_archive_url),
        field("scripts_archive_hash", &T::scripts_archive_hash),
        field("scripts_manifest_hash", &T::scripts_manifest_hash),
        field("script_entries", &T::script_entries), field("targets", &T::targets));
  }
};

}  // namespace kestrovale::app::args

namespace kestrovale::app::commands::skills {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using app::skills::DetectedAgents;
using app::skills::LocalSkillSnapshot;
using app::skills::SkillInstallReport;

constexpr std::string_view kNoHomeDir = "no home dir";

os::Result<fs::path> home_folder() {
  auto home = os::home_dir();
  if (!home.has_value()) return os::Error::not_found(std::string(kNoHomeDir));
  return home;
}

json report_json(const SkillInstallReport& report) {
  json failed = json::array();
  for (const auto& failure : report.failed_targets) {
    failed.push_back(json{{"target", failure.target}, {"error", failure.error}});
  }
  return json{{"installed_targets", report.installed_targets},
              {"failed_targets", std::move(failed)}};
}

json optional_text(const std::optional<std::string>& text) {
  return text.has_value() ? json(*text) : json(nullptr);
}

json snapshot_json(const std::vector<LocalSkillSnapshot>& skills) {
  json list = json::array();
  for (const LocalSkillSnapshot& skill : skills) {
    json targets = json::array();
    for (const auto& target : skill.targets) {
      targets.push_back(json{{"target", target.target},
                             {"path", optional_text(target.path)},
                             {"file_exists", target.file_exists}});
    }
    list.push_back(json{{"slug", skill.slug},
                        {"registry_id", optional_text(skill.registry_id)},
                        {"source", skill.source},
                        {"commit", skill.commit},
                        {"installed_at", skill.installed_at},
                        {"targets", std::move(targets)}});
  }
  return json{{"skills", std::move(list)}};
}

json agents_json(const DetectedAgents& agents) {
  return json{{"own", agents.own},
              {"claude_code", agents.claude_code},
              {"codex", agents.codex},
              {"gemini", agents.gemini}};
}

asio::awaitable<CommandResult> install_skill(Call call) {
  auto args = call.arg<app::skills::InstallArgs>("args");
  if (!args.has_value()) co_return std::move(args).error();
  auto home = home_folder();
  if (!home.has_value()) co_return std::move(home).error();
  auto report =
      co_await app::skills::install_skill_package(std::move(args).value(), std::move(home).value());
  if (!report.has_value()) co_return std::move(report).error();
  co_return report_json(*report);
}

asio::awaitable<CommandResult> uninstall_skill(Call call) {
  auto slug = call.arg<std::string>("slug");
  if (!slug.has_value()) co_return std::move(slug).error();
  auto targets = call.arg<std::optional<std::vector<std::string>>>("targets");
  if (!targets.has_value()) co_return std::move(targets).error();
  auto home = home_folder();
  if (!home.has_value()) co_return std::move(home).error();
  auto removed = co_await app::skills::uninstall_skill_package(
      std::move(slug).value(), std::move(targets).value(), std::move(home).value());
  if (!removed.has_value()) co_return std::move(removed).error();
  co_return json(nullptr);
}

CommandResult read_local_manifest(const Call&) {
  auto home = home_folder();
  if (!home.has_value()) return std::move(home).error();
  return snapshot_json(app::skills::local_manifest_snapshot(*home));
}

// Never fails: without a home folder the agents' folders are looked for under "/".
CommandResult detect_agents(const Call&) {
  const auto home = os::home_dir();
  return agents_json(app::skills::detect_agents(home.has_value() ? *home : fs::path("/")));
}

}  // namespace

void register_skills_commands(Router& router) {
  router.add_task("install_skill", &install_skill);
  router.add_task("uninstall_skill", &uninstall_skill);
  router.add_inline("read_local_manifest", &read_local_manifest);
  router.add_inline("detect_agents", &detect_agents);
}

}  // namespace kestrovale::app::commands::skills
