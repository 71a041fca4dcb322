// The git runner of the worktree and checkpoint commands: one recipe for every git child they
// start, the failure text of a git run that ended badly (shared with the clone and the git tools),
// the check of caller-supplied branch and ref names, and the operations built on them.
//
// Every function blocks until its git child has ended: call them from the blocking pool, never
// from an event-loop worker. There is no time-out: git cannot prompt (no terminal, standard input
// at end of file, GIT_TERMINAL_PROMPT=0), so it ends on its own. Every failure is one sentence
// that the commands hand on unchanged; launch failures are of kind Io with the OS text appended.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "os/launcher.h"
#include "os/result.h"

namespace kestrovale::app::workspace {

// Variables removed from the environment of the workspace commands' git children and of the
// clone: a repository host's token, or a program that could ask the user for one.
inline constexpr std::string_view kRemovedGitVariables[] = {"GITHUB_TOKEN", "GH_TOKEN",
                                                            "GIT_ASKPASS", "SSH_ASKPASS"};

// A git child of `folder`, prepared and not started: argv "git", "-C", the folder text, then
// `args`; the inherited environment without kRemovedGitVariables and with GIT_TERMINAL_PROMPT=0;
// both output streams captured; standard input /dev/null (set stdin_source to Pipe to feed it).
// The child's working folder is left alone: the folder reaches git only through "-C".
os::LaunchOptions git_command(const std::filesystem::path& folder, std::vector<std::string> args);

// How the text of a run that died of a signal ends, after the label.
enum class SignalEnding {
  StatusNone,    // "<label> exited with status None"
  SignalNumber,  // "<label> exited with status signal N"
};

// The failure text of a run that did not exit with 0: git's standard error, trimmed, when it is
// not blank; else its standard output, trimmed; else "<label> exited with status Some(<code>)".
std::string git_failure_message(std::string_view label, const os::RunOutcome& run,
                                SignalEnding signal_ending = SignalEnding::StatusNone);

// Captured bytes as text: invalid UTF-8 replaced by U+FFFD, Unicode white space trimmed.
std::string git_output_text(std::string_view bytes);

// What one git step says when it cannot start and when git refuses.
struct GitStep {
  std::string_view start_failure;  // prefix of the OS error text, e.g. "git diff failed to start: "
  std::string_view label;          // for git_failure_message, e.g. "git diff"
};

// Runs the git child of `folder` with `args` to its end. Answers the run when git exited with 0;
// fails with the step's start prefix and the OS error, or with git_failure_message.
os::Result<os::RunOutcome> run_git(
    const std::filesystem::path& folder, std::vector<std::string> args, const GitStep& step,
    std::size_t output_cap = std::numeric_limits<std::size_t>::max());

// The value trimmed, or "<label> is required" when it is blank, or "<label> is not a safe git ref"
// when it holds a line break or "..", begins with "-" or ends with "/". Anything else is git's to
// judge.
os::Result<std::string> check_safe_git_ref(std::string_view value, std::string_view label);

// Succeeds when `folder` lies anywhere inside a git work tree (git rev-parse --show-toplevel).
os::Result<void> git_show_toplevel(const std::filesystem::path& folder);

// The canonical form of `path` (taken as given, not trimmed) once it is known to lie in a git work
// tree; "Workspace path is not accessible: <OS error>" when it cannot be canonicalised.
os::Result<std::filesystem::path> resolve_worktree_path(std::string_view path);

// The commit id at HEAD of `folder`.
os::Result<std::string> git_rev_parse_head(const std::filesystem::path& folder);

// Feeds `patch`, byte for byte, to "git apply" (with "--check" when `check_only`) in `folder`.
os::Result<void> git_apply_patch(const std::filesystem::path& folder, std::string_view patch,
                                 bool check_only);

// The b-side paths of the "diff --git a/... b/..." header lines, each once, sorted byte-wise.
// Headers with quoted paths are not recognised.
std::vector<std::string> parse_diff_changed_files(std::string_view diff);

}  // namespace kestrovale::app::workspace
