// The checkpoint commands of an agent's work unit: a checkpoint is the commit at HEAD of the work
// unit's worktree (or of the workspace); going back to one is a preview, the diff from the current
// HEAD to the checkpoint, and a separate apply of a diff with git apply. The commands keep
// nothing: the gateway holds the commit ids. Each call runs its whole work as one closure on the
// blocking pool.
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "os/utf8.h"
#include "shell/runtime/runtime.h"
#include "src/args.h"
#include "src/command_router.h"
#include "src/commands/workspace/workspace_internal.h"
#include "src/workspace/git_runner.h"

namespace kestrovale::app::commands::workspace {

struct WorkspaceCheckpointCreateArgs {
  std::optional<std::string> worktree_path;
};

struct WorkspaceCheckpointRestorePreviewArgs {
  std::string ref_sha;
  std::optional<std::string> worktree_path;
};

struct WorkspaceCheckpointRestoreApplyArgs {
  std::string diff;
  std::string worktree_path;
};

}  // namespace kestrovale::app::commands::workspace

namespace kestrovale::app::args {

template <>
struct Record<commands::workspace::WorkspaceCheckpointCreateArgs> {
  using T = commands::workspace::WorkspaceCheckpointCreateArgs;
  static constexpr std::string_view kName = "WorkspaceCheckpointCreateArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("worktreePath", &T::worktree_path));
  }
};

template <>
struct Record<commands::workspace::WorkspaceCheckpointRestorePreviewArgs> {
  using T = commands::workspace::WorkspaceCheckpointRestorePreviewArgs;
  static constexpr std::string_view kName = "WorkspaceCheckpointRestorePreviewArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("refSha", &T::ref_sha), field("worktreePath", &T::worktree_path));
  }
};

template <>
struct Record<commands::workspace::WorkspaceCheckpointRestoreApplyArgs> {
  using T = commands::workspace::WorkspaceCheckpointRestoreApplyArgs;
  static constexpr std::string_view kName = "WorkspaceCheckpointRestoreApplyArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("diff", &T::diff), field("worktreePath", &T::worktree_path));
  }
};

}  // namespace kestrovale::app::args

namespace kestrovale::app::commands::workspace {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace git = app::workspace;
using json = nlohmann::ordered_json;
using shell::runtime::run_blocking;

constexpr std::string_view kApplyDiffRequired = "Restore apply diff is required.";
constexpr std::string_view kApplyDiffTooLarge = "Restore apply diff exceeds the safety limit.";

// The bytes of git's diff output that a preview keeps.
constexpr std::size_t kRestorePreviewMaxDiffBytes = 1'048'576;
// The largest diff, in bytes after trimming, that the apply step hands to git.
constexpr std::size_t kRestoreApplyMaxDiffBytes = 2'097'152;

constexpr git::GitStep kCreateRevParse{"git rev-parse failed to start: ", "git rev-parse HEAD"};
constexpr git::GitStep kVerifyCheckpoint{"git rev-parse checkpoint failed to start: ",
                                         "git rev-parse --verify checkpoint"};
constexpr git::GitStep kDiffNames{"git diff --name-only failed to start: ", "git diff --name-only"};
constexpr git::GitStep kDiff{"git diff failed to start: ", "git diff"};

// The named worktree when a path is given, else the workspace; the text goes on untrimmed.
os::Result<fs::path> work_folder(const std::string& workspace,
                                 const std::optional<std::string>& worktree_path) {
  const bool named =
      worktree_path.has_value() && !os::trim_unicode_whitespace(*worktree_path).empty();
  return git::resolve_worktree_path(named ? *worktree_path : workspace);
}

// git's lines in its order, each trimmed, blank ones left out.
std::vector<std::string> output_lines(std::string_view bytes) {
  const std::string text = os::utf8_lossy(bytes);
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = os::trim_unicode_whitespace(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty()) lines.emplace_back(line);
  }
  return lines;
}

CommandResult create_checkpoint_blocking(const std::string& workspace,
                                         const WorkspaceCheckpointCreateArgs& args) {
  auto folder = work_folder(workspace, args.worktree_path);
  if (!folder.has_value()) return std::move(folder).error();
  auto head = git::run_git(*folder, {"rev-parse", "HEAD"}, kCreateRevParse);
  if (!head.has_value()) return std::move(head).error();
  return json{{"refSha", git::git_output_text(head->out.bytes)}};
}

CommandResult restore_preview_blocking(const std::string& workspace,
                                       const WorkspaceCheckpointRestorePreviewArgs& args) {
  auto folder = work_folder(workspace, args.worktree_path);
  if (!folder.has_value()) return std::move(folder).error();
  auto ref = git::check_safe_git_ref(args.ref_sha, "checkpoint ref");
  if (!ref.has_value()) return std::move(ref).error();
  auto base = git::git_rev_parse_head(*folder);
  if (!base.has_value()) return std::move(base).error();
  auto verified =
      git::run_git(*folder, {"rev-parse", "--verify", *ref + "^{commit}"}, kVerifyCheckpoint);
  if (!verified.has_value()) return std::move(verified).error();
  const std::string target = git::git_output_text(verified->out.bytes);

  auto names = git::run_git(*folder, {"diff", "--name-only", *base, target}, kDiffNames);
  if (!names.has_value()) return std::move(names).error();
  // Only the kept bytes are held; the rest of a longer diff is read and counted.
  auto diff = git::run_git(*folder, {"diff", "--binary", *base, target}, kDiff,
                           kRestorePreviewMaxDiffBytes);
  if (!diff.has_value()) return std::move(diff).error();
  return json{{"baseRef", *base},
              {"targetRef", target},
              {"diff", os::utf8_lossy(diff->out.bytes)},
              {"changedFiles", output_lines(names->out.bytes)},
              {"truncated", diff->out.dropped > 0}};
}

CommandResult restore_apply_blocking(const WorkspaceCheckpointRestoreApplyArgs& args) {
  auto folder = git::resolve_worktree_path(args.worktree_path);
  if (!folder.has_value()) return std::move(folder).error();
  // The trimmed text is only measured; git reads the diff exactly as it came.
  const std::string_view trimmed = os::trim_unicode_whitespace(args.diff);
  if (trimmed.empty()) return os::Error::invalid(std::string(kApplyDiffRequired));
  if (trimmed.size() > kRestoreApplyMaxDiffBytes) {
    return os::Error::invalid(std::string(kApplyDiffTooLarge));
  }
  auto before = git::git_rev_parse_head(*folder);
  if (!before.has_value()) return std::move(before).error();
  if (auto checked = git::git_apply_patch(*folder, args.diff, true); !checked.has_value()) {
    return std::move(checked).error();
  }
  if (auto applied = git::git_apply_patch(*folder, args.diff, false); !applied.has_value()) {
    return std::move(applied).error();
  }
  auto after = git::git_rev_parse_head(*folder);
  if (!after.has_value()) return std::move(after).error();
  return json{{"preApplyRef", *before},
              {"postApplyRef", *after},
              {"changedFiles", git::parse_diff_changed_files(args.diff)}};
}

// Each command builds its blocking closure as a named local rather than a temporary inside the
// co_await: g++ 12.2 copies such a temporary into the coroutine frame bit for bit, so a captured
// std::string is freed from the wrong address (seen under AddressSanitizer). Can be inlined once
// g++ 12 is gone.
asio::awaitable<CommandResult> workspace_create_checkpoint(Call call) {
  auto workspace = call.arg<std::string>("workspace");
  if (!workspace.has_value()) co_return std::move(workspace).error();
  auto args = call.arg<WorkspaceCheckpointCreateArgs>("args");
  if (!args.has_value()) co_return std::move(args).error();
  auto work = [workspace = std::move(workspace).value(), args = std::move(args).value()] {
    return create_checkpoint_blocking(workspace, args);
  };
  co_return co_await run_blocking(std::move(work));
}

asio::awaitable<CommandResult> workspace_checkpoint_restore_preview(Call call) {
  auto workspace = call.arg<std::string>("workspace");
  if (!workspace.has_value()) co_return std::move(workspace).error();
  auto args = call.arg<WorkspaceCheckpointRestorePreviewArgs>("args");
  if (!args.has_value()) co_return std::move(args).error();
  auto work = [workspace = std::move(workspace).value(), args = std::move(args).value()] {
    return restore_preview_blocking(workspace, args);
  };
  co_return co_await run_blocking(std::move(work));
}

// Reads `workspace` like the other commands, though the worktree path alone names the folder.
asio::awaitable<CommandResult> workspace_checkpoint_restore_apply(Call call) {
  auto workspace = call.arg<std::string>("workspace");
  if (!workspace.has_value()) co_return std::move(workspace).error();
  auto args = call.arg<WorkspaceCheckpointRestoreApplyArgs>("args");
  if (!args.has_value()) co_return std::move(args).error();
  auto work = [args = std::move(args).value()] { return restore_apply_blocking(args); };
  co_return co_await run_blocking(std::move(work));
}

}  // namespace

void register_checkpoint_commands(Router& router) {
  router.add_task("workspace_create_checkpoint", workspace_create_checkpoint);
  router.add_task("workspace_checkpoint_restore_preview", workspace_checkpoint_restore_preview);
  router.add_task("workspace_checkpoint_restore_apply", workspace_checkpoint_restore_apply);
}

}  // namespace kestrovale::app::commands::workspace
