// The git tools: git_status, git_diff, git_add, git_commit, git_pull and git_push. Each runs the
// git found on PATH, without a shell, in its working folder inside the workspace. The user's own
// git configuration and credential helpers keep working; only prompting is switched off.
#include <fmt/format.h>
#include <sys/wait.h>

#include <charconv>

#include "os/files.h"
#include "os/launcher.h"
#include "os/utf8.h"
#include "src/commands/tools/tools_internal.h"
#include "src/workspace/git_runner.h"

namespace kestrovale::app::commands::tools {
namespace {

using json = nlohmann::ordered_json;
using Args = std::vector<std::string>;

// Used in two ways: as the error of git_repository_root, and as the message inside git_status's
// successful answer.
constexpr std::string_view kNotARepository =
    "Selected workspace is not a Git repository. Open a folder inside a Git repo or initialize "
    "this folder with git init.";
constexpr std::string_view kFailedToStart = "git failed to start: {}";
constexpr std::string_view kPathEmpty = "git path must not be empty";
constexpr std::string_view kPathOutside = "git path is outside the workspace";
// The placeholder takes the field's name, "remote" or "branch".
constexpr std::string_view kOptionInvalid = "git {} is invalid";
constexpr std::string_view kAddNeedsPaths = "git_add requires a path, file, files, or all=true";
constexpr std::string_view kCommitMessageEmpty = "commit message is empty";
constexpr std::string_view kPullBranchNeedsRemote = "git_pull branch requires remote";
constexpr std::string_view kPushBranchNeedsRemote = "git_push branch requires remote";
constexpr std::string_view kPushUpstreamNeeds = "git_push setUpstream requires remote and branch";

// Both streams are held as valid UTF-8, because they end up in JSON strings. Bytes that git
// printed in another encoding are replaced and cannot be recovered from here.
struct GitOutput {
  std::string out;
  std::string err;
};

// Takes the arguments without the program name and puts "git" in front. Each element reaches git
// as one argument, so spaces and quotes in a path or message need no escaping. Success means git
// ran and exited with 0; every other ending becomes an error.
os::Result<GitOutput> run_tool_git(const std::filesystem::path& folder, Args args) {
  args.insert(args.begin(), "git");
  // With GIT_TERMINAL_PROMPT set to 0, git fails when it would have to ask for credentials on a
  // terminal, instead of waiting for an answer that nobody can give.
  auto child = os::launch({.argv = std::move(args),
                           .cwd = folder,
                           .env = {{"GIT_TERMINAL_PROMPT", "0"}},
                           .capture_stdout = true,
                           .capture_stderr = true});
  if (!child.has_value()) {
    return tool_error(fmt::format(fmt::runtime(kFailedToStart), child.error().text));
  }
  auto outcome = child->run_to_end();
  if (!outcome.has_value()) {
    return tool_error(fmt::format(fmt::runtime(kFailedToStart), outcome.error().text));
  }
  const int status = outcome->wait_status;
  // WIFEXITED has to be tested first, because WEXITSTATUS has a meaning only after a normal exit.
  // A git ended by a signal is a failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // git's own words when it said something, else how it ended.
    return tool_error(app::workspace::git_failure_message(
        "git", *outcome, app::workspace::SignalEnding::SignalNumber));
  }
  return GitOutput{os::utf8_lossy(outcome->out.bytes), os::utf8_lossy(outcome->err.bytes)};
}

// Folds a failed run and blank output into one "no answer". It serves questions where that is
// normal, such as the upstream of a branch that has none; use run_tool_git where the error must
// reach the caller.
std::optional<std::string> run_tool_git_trimmed(const std::filesystem::path& folder, Args args) {
  auto output = run_tool_git(folder, std::move(args));
  if (!output.has_value()) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(output->out);
  if (trimmed.empty()) return std::nullopt;
  // Copied because trimmed is a view into output, which ends with this function.
  return std::string(trimmed);
}

// The reason for a failure is dropped: callers get kNotARepository even when git could not be
// started.
os::Result<std::string> git_repository_root(const std::filesystem::path& folder) {
  auto output = run_tool_git(folder, {"rev-parse", "--show-toplevel"});
  if (!output.has_value()) return tool_error(std::string(kNotARepository));
  return std::string(trim_unicode_whitespace(output->out));
}

// The working folder of a git tool, inside a repository.
os::Result<std::filesystem::path> git_folder(const workspace::WorkspaceRoot& root,
                                             const std::optional<std::string>& cwd) {
  auto folder = resolve_working_dir(root, cwd);
  if (!folder.has_value()) return folder;
  // Just the existence of a repository counts here, and its root is not used. That root can lie
  // above the working folder.
  if (auto repository = git_repository_root(*folder); !repository.has_value()) {
    return std::move(repository).error();
  }
  return folder;
}

// A remote or branch name: absent when blank; refused when git could read it as an option.
os::Result<std::optional<std::string>> check_git_option_value(
    const std::optional<std::string>& value, std::string_view field) {
  const std::string_view trimmed = value.has_value() ? trim_unicode_whitespace(*value) : "";
  // The nested optional keeps three cases apart: an error for a refused value, an empty optional
  // for an absent or blank one, and otherwise the trimmed name.
  if (trimmed.empty()) return std::optional<std::string>();
  // Looks at the trimmed text, so " -u" is refused just like "-u". A NUL is refused because
  // program arguments end at the first one, and git would see a shortened name.
  if (trimmed.front() == '-' || trimmed.find('\0') != std::string_view::npos) {
    return tool_error(fmt::format(fmt::runtime(kOptionInvalid), field));
  }
  return std::optional<std::string>(trimmed);
}

std::optional<std::string> pick_git_path_argument(const std::optional<std::string>& path,
                                                  const std::optional<std::string>& file) {
  // A present path wins even when it is blank: path " " with file "a.txt" picks nothing. The
  // reference binds to the chosen parameter without copying it.
  const std::optional<std::string>& chosen = path.has_value() ? path : file;
  if (!chosen.has_value()) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(*chosen);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

os::Result<std::filesystem::path> confine_git_path(const workspace::WorkspaceRoot& root,
                                                   const std::filesystem::path& candidate) {
  // Reported first, so a root that failed to open is not mistaken for a path outside the
  // workspace.
  if (root.failure().has_value()) return tool_error(kCanonicalizeError, root.failure()->text);
  const std::filesystem::path joined =
      candidate.is_absolute() ? candidate : root.path() / candidate;
  // The comparison is made on the canonical path, after links and ".." are resolved, so a link
  // inside the workspace that points out of it is refused. A path that cannot be canonicalized
  // gets the same message.
  auto canonical = os::canonicalize(joined);
  if (!canonical.has_value() || !workspace::is_within(*canonical, root.path())) {
    return tool_error(std::string(kPathOutside));
  }
  return canonical;
}

// The path as handed to git: confined to the workspace, then relative to the working folder.
os::Result<std::string> resolve_git_path(const workspace::WorkspaceRoot& root,
                                         const std::filesystem::path& folder,
                                         std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return tool_error(std::string(kPathEmpty));
  const std::filesystem::path candidate(trimmed);
  // A relative path is tried against the working folder first and then against the workspace root.
  // With root /w and folder /w/sub, "a.txt" means /w/sub/a.txt if that is accepted, else /w/a.txt,
  // which git receives as "../a.txt". An absolute path has one reading, so it gets no second try.
  auto confined = confine_git_path(root, candidate.is_absolute() ? candidate : folder / candidate);
  if (!confined.has_value() && !candidate.is_absolute()) {
    confined = confine_git_path(root, root.path() / candidate);
  }
  if (!confined.has_value()) return std::move(confined).error();
  // Git runs in folder, so the path has to be relative to it. When both are the same directory the
  // result is ".".
  const std::filesystem::path relative = confined->lexically_relative(folder);
  return relative.empty() ? std::string(".") : relative.string();
}

// Stops at the first path that is refused, before any git command has seen the others. Order and
// duplicates are kept.
os::Result<Args> resolve_git_paths(const workspace::WorkspaceRoot& root,
                                   const std::filesystem::path& folder,
                                   const std::vector<std::string>& texts) {
  Args paths;
  for (const std::string& text : texts) {
    auto path = resolve_git_path(root, folder, text);
    if (!path.has_value()) return std::move(path).error();
    paths.push_back(std::move(path).value());
  }
  return paths;
}

// Keeps the key in the answer with a null value, so a reader need not tell a missing key from an
// unknown value.
json string_or_null(const std::optional<std::string>& text) {
  return text.has_value() ? json(*text) : json(nullptr);
}

// "ahead<white space>behind" of rev-list --count, both or neither.
std::pair<json, json> ahead_behind(const std::optional<std::string>& counts) {
  // "2\t5" gives 2 and 5. A single number, as in "2", gives two nulls, because the search for the
  // second finds nothing.
  if (!counts.has_value()) return {nullptr, nullptr};
  std::vector<std::uint64_t> numbers;
  std::size_t at = 0;
  while (numbers.size() < 2) {
    at = counts->find_first_not_of(" \t\n\r\f\v", at);
    if (at == std::string::npos) return {nullptr, nullptr};
    // At the end of the text find_first_of returns npos, which min turns into the text's length.
    const std::size_t end = std::min(counts->find_first_of(" \t\n\r\f\v", at), counts->size());
    std::uint64_t value = 0;
    const auto [stop, error] = std::from_chars(counts->data() + at, counts->data() + end, value);
    // from_chars stops at the first character that is not a digit, so comparing stop with the end
    // rejects "3x". A number too large for 64 bits is rejected through error.
    if (error != std::errc() || stop != counts->data() + end) return {nullptr, nullptr};
    numbers.push_back(value);
    at = end;
  }
  return {numbers[0], numbers[1]};
}

// Pull and push return both streams because git writes much of its report, such as the updated
// refs of a push, to stderr even when it succeeds.
json outputs(const GitOutput& output) {
  return json{{"stdout", output.out}, {"stderr", output.err}};
}

// Adds "remote [branch]" for pull and push, refusing a branch without a remote.
os::Result<void> add_remote_and_branch(Args& args, const std::optional<std::string>& remote_field,
                                       const std::optional<std::string>& branch_field,
                                       std::string_view branch_needs_remote) {
  // Git reads the first positional argument of pull and push as the remote. A branch passed alone
  // would take that place, hence the refusal below. With neither given, args stays as it is and
  // git uses its configured defaults.
  auto remote = check_git_option_value(remote_field, "remote");
  if (!remote.has_value()) return std::move(remote).error();
  if (!remote->has_value()) {
    const bool branch_given =
        branch_field.has_value() && !trim_unicode_whitespace(*branch_field).empty();
    if (branch_given) return tool_error(std::string(branch_needs_remote));
    return {};
  }
  // If the branch is refused after this, args already holds the remote. Callers must drop args on
  // an error, as git_pull_tool and git_push_tool do.
  args.push_back(**remote);
  auto branch = check_git_option_value(branch_field, "branch");
  if (!branch.has_value()) return std::move(branch).error();
  if (branch->has_value()) args.push_back(**branch);
  return {};
}

}  // namespace

// Being outside a repository is a successful answer here, with isGitRepository false, while the
// other git tools fail through git_folder. A caller can therefore use this tool to find out
// whether there is a repository.
ToolOutcome git_status_tool(const workspace::WorkspaceRoot& root, const GitStatusArgs& args) {
  auto folder = resolve_working_dir(root, args.cwd);
  if (!folder.has_value()) return std::move(folder).error();
  auto repository = git_repository_root(*folder);
  if (!repository.has_value()) {
    return json{{"status", ""},
                {"branch", nullptr},
                {"upstream", nullptr},
                {"ahead", nullptr},
                {"behind", nullptr},
                {"isGitRepository", false},
                {"repositoryRoot", nullptr},
                {"message", kNotARepository}};
  }
  // With --left-right and three dots, the left count is the commits found just in HEAD, so ahead,
  // and the right one those just in the upstream, so behind. Without an upstream the command fails
  // and both become null.
  const auto [ahead, behind] = ahead_behind(
      run_tool_git_trimmed(*folder, {"rev-list", "--left-right", "--count", "HEAD...@{u}"}));
  // This output is passed on untrimmed: a porcelain line can begin with a space, as in " M a.txt",
  // and trimming would shift the columns of the first line. Its failure fails the tool, unlike the
  // other queries around it.
  auto status = run_tool_git(*folder, {"status", "--porcelain"});
  if (!status.has_value()) return std::move(status).error();
  auto branch = run_tool_git_trimmed(*folder, {"branch", "--show-current"});
  // On a detached HEAD the first command prints nothing, and this one then answers "HEAD".
  if (!branch.has_value())
    branch = run_tool_git_trimmed(*folder, {"rev-parse", "--abbrev-ref", "HEAD"});
  auto upstream =
      run_tool_git_trimmed(*folder, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"});
  return json{{"status", status->out},
              {"branch", string_or_null(branch)},
              {"upstream", string_or_null(upstream)},
              {"ahead", ahead},
              {"behind", behind},
              {"isGitRepository", true},
              {"repositoryRoot", *repository}};
}

ToolOutcome git_diff_tool(const workspace::WorkspaceRoot& root, const GitDiffArgs& args) {
  auto folder = git_folder(root, args.cwd);
  if (!folder.has_value()) return std::move(folder).error();
  Args git_args{"diff"};
  // With --staged git compares the index with the last commit; without it, the working tree with
  // the index.
  if (args.staged) git_args.push_back("--staged");
  // A missing or blank path is no error and gives the diff without a path limit.
  if (auto picked = pick_git_path_argument(args.path, args.file); picked.has_value()) {
    auto path = resolve_git_path(root, *folder, *picked);
    if (!path.has_value()) return std::move(path).error();
    // Ends the options and revisions, so a file named like a branch or starting with "-" is still
    // read as a path.
    git_args.push_back("--");
    git_args.push_back(std::move(path).value());
  }
  auto diff = run_tool_git(*folder, std::move(git_args));
  if (!diff.has_value()) return std::move(diff).error();
  return json{{"diff", diff->out}};
}

ToolOutcome git_add_tool(const workspace::WorkspaceRoot& root, const GitAddArgs& args) {
  auto folder = git_folder(root, args.cwd);
  if (!folder.has_value()) return std::move(folder).error();
  // all takes precedence: any paths in the same request are not looked at, and the empty list in
  // the answer does not tell what was staged.
  if (args.all) {
    auto added = run_tool_git(*folder, {"add", "-A"});
    if (!added.has_value()) return std::move(added).error();
    return json{{"files", json::array()}};
  }
  std::vector<std::string> candidates;
  for (const std::string& entry : args.files.value_or(std::vector<std::string>{})) {
    // Blank entries are dropped here because resolve_git_path would refuse them and fail the whole
    // call. git_commit_tool passes its files on unfiltered, so a blank one is an error there.
    if (auto trimmed = trim_unicode_whitespace(entry); !trimmed.empty()) {
      candidates.emplace_back(trimmed);
    }
  }
  // The single path is added to the list and does not replace it, so files and path can be used
  // together.
  if (auto picked = pick_git_path_argument(args.path, args.file)) candidates.push_back(*picked);
  if (candidates.empty()) return tool_error(std::string(kAddNeedsPaths));
  auto paths = resolve_git_paths(root, *folder, candidates);
  if (!paths.has_value()) return std::move(paths).error();
  Args git_args{"add", "--"};
  git_args.insert(git_args.end(), paths->begin(), paths->end());
  auto added = run_tool_git(*folder, std::move(git_args));
  if (!added.has_value()) return std::move(added).error();
  // These are the paths as git received them, relative to the working folder, which can differ
  // from what the caller wrote.
  return json{{"files", *paths}};
}

ToolOutcome git_commit_tool(const workspace::WorkspaceRoot& root, const GitCommitArgs& args) {
  const std::string_view message = trim_unicode_whitespace(args.message);
  auto folder = git_folder(root, args.cwd);
  if (!folder.has_value()) return std::move(folder).error();
  // Tested before anything is staged, so a blank message leaves the index alone.
  if (message.empty()) return tool_error(std::string(kCommitMessageEmpty));
  // The files are staged first and the commit below names no paths, so it also takes whatever was
  // in the index before. If the commit fails, the files stay staged.
  if (args.files.has_value() && !args.files->empty()) {
    auto paths = resolve_git_paths(root, *folder, *args.files);
    if (!paths.has_value()) return std::move(paths).error();
    Args git_args{"add", "--"};
    git_args.insert(git_args.end(), paths->begin(), paths->end());
    if (auto added = run_tool_git(*folder, std::move(git_args)); !added.has_value()) {
      return std::move(added).error();
    }
  }
  // The message is the value of -m as one argument, so line breaks and a leading "-" in it do no
  // harm.
  Args git_args{"commit", "-m", std::string(message)};
  if (args.allow_empty) git_args.push_back("--allow-empty");
  auto committed = run_tool_git(*folder, std::move(git_args));
  if (!committed.has_value()) return std::move(committed).error();
  // Asked separately because the commit's own output shows a shortened hash.
  auto head = run_tool_git(*folder, {"rev-parse", "HEAD"});
  if (!head.has_value()) return std::move(head).error();
  const std::string_view hash = trim_unicode_whitespace(head->out);
  return json{{"commitHash", hash.empty() ? json(nullptr) : json(hash)},
              {"summary", trim_unicode_whitespace(committed->out)}};
}

ToolOutcome git_pull_tool(const workspace::WorkspaceRoot& root, const GitPullArgs& args) {
  auto folder = git_folder(root, args.cwd);
  if (!folder.has_value()) return std::move(folder).error();
  Args git_args{"pull"};
  if (args.rebase) git_args.push_back("--rebase");
  if (args.ff_only) git_args.push_back("--ff-only");
  // Runs before git does, so a refused remote or branch means nothing has been fetched or merged.
  auto checked = add_remote_and_branch(git_args, args.remote, args.branch, kPullBranchNeedsRemote);
  if (!checked.has_value()) return std::move(checked).error();
  auto pulled = run_tool_git(*folder, std::move(git_args));
  if (!pulled.has_value()) return std::move(pulled).error();
  return outputs(*pulled);
}

ToolOutcome git_push_tool(const workspace::WorkspaceRoot& root, const GitPushArgs& args) {
  auto folder = git_folder(root, args.cwd);
  if (!folder.has_value()) return std::move(folder).error();
  Args git_args{"push"};
  if (args.set_upstream) git_args.push_back("-u");
  // Lets the push overwrite the remote branch, but git refuses if that branch has moved from where
  // the local tracking ref last saw it.
  if (args.force_with_lease) git_args.push_back("--force-with-lease");
  // Uses the same idea of blank as check_git_option_value, so a name that passes here is not later
  // treated as absent.
  const auto given = [](const std::optional<std::string>& text) {
    return text.has_value() && !trim_unicode_whitespace(*text).empty();
  };
  // Comes before add_remote_and_branch so that this message wins: with setUpstream and just a
  // branch, the caller learns that both are needed and not merely that the remote is missing.
  if (args.set_upstream && (!given(args.remote) || !given(args.branch))) {
    return tool_error(std::string(kPushUpstreamNeeds));
  }
  auto checked = add_remote_and_branch(git_args, args.remote, args.branch, kPushBranchNeedsRemote);
  if (!checked.has_value()) return std::move(checked).error();
  auto pushed = run_tool_git(*folder, std::move(git_args));
  if (!pushed.has_value()) return std::move(pushed).error();
  return outputs(*pushed);
}

}  // namespace kestrovale::app::commands::tools
