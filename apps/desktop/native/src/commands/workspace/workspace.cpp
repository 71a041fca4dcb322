#include "src/commands/workspace/workspace.h"

#include <fmt/format.h>
#include <sys/wait.h>

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "os/files.h"
#include "os/launcher.h"
#include "os/utf8.h"
#include "shell/dialogs.h"
#include "shell/runtime/runtime.h"
#include "src/args.h"
#include "src/command_router.h"
#include "src/commands/workspace/workspace_internal.h"
#include "src/workspace/git_runner.h"

namespace kestrovale::app::commands::workspace {

struct CloneGitRepoArgs {
  std::string clone_url;
  std::string name;
};

}  // namespace kestrovale::app::commands::workspace

namespace kestrovale::app::args {

template <>
struct Record<commands::workspace::CloneGitRepoArgs> {
  using T = commands::workspace::CloneGitRepoArgs;
  static constexpr std::string_view kName = "CloneGitRepoArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("cloneUrl", &T::clone_url), field("name", &T::name));
  }
};

}  // namespace kestrovale::app::args

namespace kestrovale::app::commands::workspace {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using shell::runtime::run_blocking;

constexpr std::string_view kNotGitHubHttps =
    "Only HTTPS GitHub repository URLs from the connected user's GitHub account are allowed.";
constexpr std::string_view kEmbedsCredentials = "GitHub clone URL must not embed credentials.";
constexpr std::string_view kNotOwnerRepo = "GitHub clone URL must target an owner/repo repository.";
constexpr std::string_view kNameEmpty = "Repository name is empty.";
constexpr std::string_view kNameUnusable = "Repository name cannot be used as a folder name.";
constexpr std::string_view kDestinationExists = "Destination already exists: {}";
constexpr std::string_view kCloneFailedToStart = "git clone failed to start: {}";
constexpr std::string_view kCloneNotOpened = "Could not open cloned repository: {}";

constexpr std::string_view kHttpsScheme = "https://";
constexpr std::string_view kGitHubPrefix = "https://github.com/";
constexpr std::string_view kGitSuffix = ".git";

std::string_view strip_leading(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

std::string_view strip_trailing(std::string_view text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

std::string_view trim_char(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

bool is_folder_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The final component of a picked folder; empty for the root.
std::string final_component(const std::string& path) {
  const std::string_view trimmed = strip_trailing(path, "/");
  const auto slash = trimmed.rfind('/');
  return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

json workspace_info(const std::string& path) {
  return json{{"path", path}, {"name", final_component(path)}};
}

// The folder picker as both commands show it: one folder, no title, the platform's starting
// folder. None when the user cancelled.
asio::awaitable<os::Result<std::optional<std::string>>> pick_workspace_folder(
    std::shared_ptr<shell::DialogService> dialogs, std::string window_label) {
  shell::FileDialogRequest request;
  request.parent_label = std::move(window_label);
  return shell::pick_folder(std::move(dialogs), std::move(request));
}

asio::awaitable<CommandResult> workspace_open(std::shared_ptr<shell::DialogService> dialogs,
                                              Call call) {
  auto picked = co_await pick_workspace_folder(std::move(dialogs), call.window_label());
  if (!picked.has_value()) co_return std::move(picked).error();
  if (!picked->has_value()) co_return json(nullptr);
  co_return workspace_info(**picked);
}

// Runs in the blocking pool. git has no controlling terminal (the launcher starts every child in
// a session of its own) and reads standard input from /dev/null, so a credential prompt fails at
// once instead of waiting for an answer nobody can give.
CommandResult clone_repo_blocking(const std::string& clone_url, const fs::path& destination) {
  if (os::stat_path(destination, os::Links::Follow).has_value()) {
    return os::Error::invalid(fmt::format(fmt::runtime(kDestinationExists), destination.string()));
  }
  os::LaunchOptions options{.argv = {"git", "clone", "--", clone_url, destination.string()},
                            .capture_stdout = true,
                            .capture_stderr = true};
  // The user's own credential set-up or none: no token or prompt program of the user's shell.
  for (std::string_view name : app::workspace::kRemovedGitVariables) {
    options.env.emplace_back(name, std::nullopt);
  }
  options.env.emplace_back("GIT_TERMINAL_PROMPT", "1");
  auto child = os::launch(options);
  if (!child.has_value()) {
    return os::Error::io(fmt::format(fmt::runtime(kCloneFailedToStart), child.error().text));
  }
  auto outcome = child->run_to_end();
  if (!outcome.has_value()) {
    return os::Error::io(fmt::format(fmt::runtime(kCloneFailedToStart), outcome.error().text));
  }
  if (!WIFEXITED(outcome->wait_status) || WEXITSTATUS(outcome->wait_status) != 0) {
    return os::Error::io(app::workspace::git_failure_message("git clone", *outcome));
  }
  auto canonical = os::canonicalize(destination);
  if (!canonical.has_value()) {
    return os::Error::io(fmt::format(fmt::runtime(kCloneNotOpened), canonical.error().text));
  }
  return workspace_info(canonical->string());
}

asio::awaitable<CommandResult> workspace_clone_git_repo(
    std::shared_ptr<shell::DialogService> dialogs, Call call) {
  auto args = call.arg<CloneGitRepoArgs>("args");
  if (!args.has_value()) co_return std::move(args).error();
  if (auto url = check_clone_url(args->clone_url); !url.has_value()) co_return url.error();
  auto folder_name = clone_folder_name(args->name);
  if (!folder_name.has_value()) co_return std::move(folder_name).error();

  auto picked = co_await pick_workspace_folder(std::move(dialogs), call.window_label());
  if (!picked.has_value()) co_return std::move(picked).error();
  if (!picked->has_value()) co_return json(nullptr);

  auto clone = [url = std::move(args->clone_url), destination = fs::path(**picked) / *folder_name] {
    return clone_repo_blocking(url, destination);
  };
  co_return co_await run_blocking(std::move(clone));
}

}  // namespace

os::Result<void> check_clone_url(std::string_view clone_url) {
  const std::string_view url = os::trim_unicode_whitespace(clone_url);
  if (!url.starts_with(kGitHubPrefix)) return os::Error::invalid(std::string(kNotGitHubHttps));
  if (strip_leading(url, kHttpsScheme).find('@') != std::string_view::npos) {
    return os::Error::invalid(std::string(kEmbedsCredentials));
  }
  const std::string_view path = strip_trailing(strip_leading(url, kGitHubPrefix), kGitSuffix);
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return os::Error::invalid(std::string(kNotOwnerRepo));
  const std::string_view owner = path.substr(0, slash);
  const std::string_view repo = path.substr(slash + 1);
  const auto usable = [](std::string_view part) { return !part.empty() && part.front() != '-'; };
  if (repo.find('/') != std::string_view::npos || !usable(owner) || !usable(repo)) {
    return os::Error::invalid(std::string(kNotOwnerRepo));
  }
  return {};
}

os::Result<std::string> clone_folder_name(std::string_view name) {
  const std::string_view trimmed = os::trim_unicode_whitespace(name);
  if (trimmed.empty()) return os::Error::invalid(std::string(kNameEmpty));
  // One "-" per character: the bytes that continue a UTF-8 sequence add nothing.
  std::string replaced;
  for (char c : trimmed) {
    if (is_folder_name_char(c)) {
      replaced.push_back(c);
    } else if (!is_continuation_byte(c)) {
      replaced.push_back('-');
    }
  }
  const std::string folder(trim_char(trim_char(replaced, '.'), '-'));
  if (folder.empty() || folder == "." || folder == "..") {
    return os::Error::invalid(std::string(kNameUnusable));
  }
  return folder;
}

void register_workspace_commands(Router& router, std::shared_ptr<shell::DialogService> dialogs) {
  router.add_task("workspace_open",
                  [dialogs](Call call) { return workspace_open(dialogs, std::move(call)); });
  router.add_task("workspace_clone_git_repo", [dialogs](Call call) {
    return workspace_clone_git_repo(dialogs, std::move(call));
  });
  register_worktree_commands(router);
  register_checkpoint_commands(router);
}

}  // namespace kestrovale::app::commands::workspace
