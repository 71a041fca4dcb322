// The worktree commands: a second working folder of the workspace's repository for an agent's
// work unit, on a branch of its own, made in ".kestrovale-worktrees" beside the workspace folder
// unless the caller names the folder; and its removal. All git work goes through the git runner;
// each call runs its whole work as one closure on the blocking pool.
#include <fmt/format.h>

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "os/files.h"
#include "os/utf8.h"
#include "shell/runtime/runtime.h"
#include "src/args.h"
#include "src/command_router.h"
#include "src/commands/workspace/workspace_internal.h"
#include "src/workspace/git_runner.h"

namespace kestrovale::app::commands::workspace {

struct WorkspaceWorktreeCreateArgs {
  std::string branch_name;
  std::optional<std::string> base_ref;
  std::optional<std::string> path;
};

struct WorkspaceWorktreeRemoveArgs {
  std::string path;
};

}  // namespace kestrovale::app::commands::workspace

namespace kestrovale::app::args {

template <>
struct Record<commands::workspace::WorkspaceWorktreeCreateArgs> {
  using T = commands::workspace::WorkspaceWorktreeCreateArgs;
  static constexpr std::string_view kName = "WorkspaceWorktreeCreateArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("branchName", &T::branch_name), field("baseRef", &T::base_ref),
                           field("path", &T::path));
  }
};

template <>
struct Record<commands::workspace::WorkspaceWorktreeRemoveArgs> {
  using T = commands::workspace::WorkspaceWorktreeRemoveArgs;
  static constexpr std::string_view kName = "WorkspaceWorktreeRemoveArgs";
  static constexpr auto fields() { return std::make_tuple(field("path", &T::path)); }
};

}  // namespace kestrovale::app::args

namespace kestrovale::app::commands::workspace {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace git = app::workspace;
using json = nlohmann::ordered_json;
using shell::runtime::run_blocking;

constexpr std::string_view kParentNotCreated = "Could not create worktree parent directory: {}";

constexpr std::string_view kWorktreesFolder = ".kestrovale-worktrees";
constexpr std::string_view kUnnamedWorkspace = "workspace";
constexpr git::GitStep kWorktreeAdd{"git worktree add failed to start: ", "git worktree add"};
constexpr git::GitStep kWorktreeRemove{"git worktree remove failed to start: ",
                                       "git worktree remove"};

json worktree_result(const fs::path& path, const std::string& branch, const std::string& base) {
  return json{{"path", os::utf8_lossy(path.string())}, {"branchName", branch}, {"baseRef", base}};
}

bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Every character that is not an ASCII letter or digit becomes one "-"; the bytes that continue a
// UTF-8 sequence add nothing.
std::string branch_slug(std::string_view branch) {
  std::string slug;
  for (char c : branch) {
    if (is_ascii_alphanumeric(c)) {
      slug.push_back(c);
    } else if (!is_continuation_byte(c)) {
      slug.push_back('-');
    }
  }
  return slug;
}

// "<parent of the repository>/.kestrovale-worktrees/<repository name>-<slug>": beside the
// workspace, so that the worktree never shows up inside it.
fs::path derived_worktree_folder(const fs::path& repository, std::string_view branch) {
  const fs::path parent = repository.has_relative_path() ? repository.parent_path() : repository;
  const std::string name =
      repository.has_filename() ? repository.filename().string() : std::string(kUnnamedWorkspace);
  return parent / kWorktreesFolder / fmt::format("{}-{}", name, branch_slug(branch));
}

// A relative text is taken against the repository folder, as git itself would take it after
// "-C": the existence test, git's arguments and the answer then name the same folder, and a text
// beginning with "-" reaches git as an absolute path, never as an option.
fs::path anchored_path(const fs::path& repository, std::string_view text) {
  const fs::path path(text);
  return path.is_absolute() ? path : repository / path;
}

bool entry_exists(const fs::path& path) {
  return os::stat_path(path, os::Links::Follow).has_value();
}

CommandResult create_worktree_blocking(const std::string& workspace,
                                       const WorkspaceWorktreeCreateArgs& args) {
  auto repository = git::resolve_worktree_path(workspace);
  if (!repository.has_value()) return std::move(repository).error();
  auto branch = git::check_safe_git_ref(args.branch_name, "branchName");
  if (!branch.has_value()) return std::move(branch).error();
  auto base = git::check_safe_git_ref(args.base_ref.value_or("HEAD"), "baseRef");
  if (!base.has_value()) return std::move(base).error();

  const std::string_view given =
      args.path.has_value() ? os::trim_unicode_whitespace(*args.path) : std::string_view();
  const fs::path target = given.empty() ? derived_worktree_folder(*repository, *branch)
                                        : anchored_path(*repository, given);
  if (entry_exists(target)) {
    // Taken as the worktree as it stands: a repeated create adds nothing.
    if (auto toplevel = git::git_show_toplevel(target); !toplevel.has_value()) {
      return std::move(toplevel).error();
    }
    return worktree_result(target, *branch, *base);
  }
  if (target.has_parent_path()) {
    if (auto made = os::create_directories(target.parent_path()); !made.has_value()) {
      os::Error error = std::move(made).error();
      error.text = fmt::format(fmt::runtime(kParentNotCreated), error.text);
      return error;
    }
  }
  auto added = git::run_git(*repository, {"worktree", "add", "-B", *branch, target.string(), *base},
                            kWorktreeAdd);
  if (!added.has_value()) return std::move(added).error();
  return worktree_result(target, *branch, *base);
}

CommandResult remove_worktree_blocking(const std::string& workspace,
                                       const WorkspaceWorktreeRemoveArgs& args) {
  auto repository = git::resolve_worktree_path(workspace);
  if (!repository.has_value()) return std::move(repository).error();
  // An empty text names no folder at all: it is gone already, like any missing one.
  const fs::path path = args.path.empty() ? fs::path() : anchored_path(*repository, args.path);
  if (!entry_exists(path)) return worktree_result(path, "", "");
  auto removed =
      git::run_git(*repository, {"worktree", "remove", "--force", path.string()}, kWorktreeRemove);
  if (!removed.has_value()) return std::move(removed).error();
  return worktree_result(path, "", "");
}

// Each command builds its blocking closure as a named local rather than a temporary inside the
// co_await: g++ 12.2 copies such a temporary into the coroutine frame bit for bit, so a captured
// std::string is freed from the wrong address (seen under AddressSanitizer). Can be inlined once
// g++ 12 is gone.
asio::awaitable<CommandResult> workspace_create_worktree(Call call) {
  auto workspace = call.arg<std::string>("workspace");
  if (!workspace.has_value()) co_return std::move(workspace).error();
  auto args = call.arg<WorkspaceWorktreeCreateArgs>("args");
  if (!args.has_value()) co_return std::move(args).error();
  auto work = [workspace = std::move(workspace).value(), args = std::move(args).value()] {
    return create_worktree_blocking(workspace, args);
  };
  co_return co_await run_blocking(std::move(work));
}

asio::awaitable<CommandResult> workspace_remove_worktree(Call call) {
  auto workspace = call.arg<std::string>("workspace");
  if (!workspace.has_value()) co_return std::move(workspace).error();
  auto args = call.arg<WorkspaceWorktreeRemoveArgs>("args");
  if (!args.has_value()) co_return std::move(args).error();
  auto work = [workspace = std::move(workspace).value(), args = std::move(args).value()] {
    return remove_worktree_blocking(workspace, args);
  };
  co_return co_await run_blocking(std::move(work));
}

}  // namespace

void register_worktree_commands(Router& router) {
  router.add_task("workspace_create_worktree", workspace_create_worktree);
  router.add_task("workspace_remove_worktree", workspace_remove_worktree);
}

}  // namespace kestrovale::app::commands::workspace
