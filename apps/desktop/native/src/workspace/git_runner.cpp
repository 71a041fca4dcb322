/*
 * Runs the git program in a given folder and turns its exit status and output into results or
 * readable errors. git_command prepares the launch for every call; run_git adds the wait and the
 * status check for commands that need no input, while git_apply_patch does its own launch to feed
 * a patch through standard input. The remaining functions check a ref or read a diff without
 * starting git.
 */
#include "src/workspace/git_runner.h"

#include <fmt/format.h>
#include <sys/wait.h>

#include <iterator>
#include <set>
#include <utility>

#include "os/files.h"
#include "os/utf8.h"

namespace kestrovale::app::workspace {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExitedWithStatus = "{} exited with status Some({})";
constexpr std::string_view kExitedWithoutStatus = "{} exited with status None";
constexpr std::string_view kExitedBySignal = "{} exited with status signal {}";
constexpr std::string_view kRequired = "{} is required";
constexpr std::string_view kNotSafeRef = "{} is not a safe git ref";
constexpr std::string_view kPathNotAccessible = "Workspace path is not accessible: {}";
constexpr std::string_view kApplyFailedToStart = "git apply failed to start: {}";
constexpr std::string_view kApplyStdinUnavailable = "git apply stdin is unavailable";
constexpr std::string_view kApplyWriteFailed = "Could not write restore patch to git apply: {}";
constexpr std::string_view kApplyFailedToFinish = "git apply failed to finish: {}";

// The first text is joined directly to the system's error text, so it must end with its own colon
// and space. The second names the command when git fails silently.
constexpr GitStep kShowToplevel{"git rev-parse failed to start: ", "git rev-parse --show-toplevel"};
constexpr GitStep kRevParseHead{"git rev-parse HEAD failed to start: ", "git rev-parse HEAD"};

constexpr std::string_view kDiffHeader = "diff --git a/";
constexpr std::string_view kBSide = " b/";

// The exit code has a meaning only after a normal exit, so WIFEXITED must be tested first; a death
// by signal counts as failure.
bool exited_with_zero(int wait_status) {
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

os::Error start_failure(std::string_view prefix, const os::Error& error) {
  return os::Error::io(fmt::format("{}{}", prefix, error.text), error.os_errno);
}

}  // namespace

// Arguments are passed as separate strings with no shell between, so spaces and quotes in them
// need no escaping. Folder /w with the argument "apply" becomes git, -C, /w, apply.
os::LaunchOptions git_command(const fs::path& folder, std::vector<std::string> args) {
  os::LaunchOptions options{.capture_stdout = true, .capture_stderr = true};
  options.argv.reserve(args.size() + 3);
  options.argv.insert(options.argv.end(), {"git", "-C", folder.string()});
  std::move(args.begin(), args.end(), std::back_inserter(options.argv));
  // A name without a value marks a variable to remove from git's environment.
  for (std::string_view name : kRemovedGitVariables) options.env.emplace_back(name, std::nullopt);
  // Makes git fail instead of waiting for credentials typed at a terminal.
  options.env.emplace_back("GIT_TERMINAL_PROMPT", "0");
  return options;
}

std::string git_output_text(std::string_view bytes) {
  // The trimmed text may be a view into the temporary decoded string, so it is copied before the
  // statement ends.
  return std::string(os::trim_unicode_whitespace(os::utf8_lossy(bytes)));
}

// Prefers git's own words: standard error, then standard output, and the wait status only when
// both are blank. A silent exit with code 128 reads "git rev-parse HEAD exited with status
// Some(128)". A death by signal 9 reads "signal 9" if the caller asked for signal numbers, else
// "None".
std::string git_failure_message(std::string_view label, const os::RunOutcome& run,
                                SignalEnding signal_ending) {
  if (std::string err = git_output_text(run.err.bytes); !err.empty()) return err;
  if (std::string out = git_output_text(run.out.bytes); !out.empty()) return out;
  if (WIFEXITED(run.wait_status)) {
    return fmt::format(fmt::runtime(kExitedWithStatus), label, WEXITSTATUS(run.wait_status));
  }
  if (signal_ending == SignalEnding::SignalNumber && WIFSIGNALED(run.wait_status)) {
    return fmt::format(fmt::runtime(kExitedBySignal), label, WTERMSIG(run.wait_status));
  }
  return fmt::format(fmt::runtime(kExitedWithoutStatus), label);
}

// A returned outcome always has exit status zero, so callers can use its output without checking
// again. Failures to launch and to run to the end share the step's start prefix.
os::Result<os::RunOutcome> run_git(const fs::path& folder, std::vector<std::string> args,
                                   const GitStep& step, std::size_t output_cap) {
  os::LaunchOptions options = git_command(folder, std::move(args));
  options.output_cap = output_cap;
  auto child = os::launch(options);
  if (!child.has_value()) return start_failure(step.start_failure, child.error());
  auto run = child->run_to_end();
  if (!run.has_value()) return start_failure(step.start_failure, run.error());
  if (!exited_with_zero(run->wait_status)) {
    return os::Error::io(git_failure_message(step.label, *run));
  }
  return std::move(run).value();
}

// Returns the trimmed copy, which callers should use in place of their input: " main " gives
// "main". It looks only at the text and doesn't ask git whether the ref exists.
os::Result<std::string> check_safe_git_ref(std::string_view value, std::string_view label) {
  const std::string_view trimmed = os::trim_unicode_whitespace(value);
  if (trimmed.empty()) return os::Error::invalid(fmt::format(fmt::runtime(kRequired), label));
  // A leading dash would be read by git as an option, and two dots as a range of commits. front
  // and back are valid because empty text was refused above.
  const bool unsafe = trimmed.find_first_of("\r\n") != std::string_view::npos ||
                      trimmed.find("..") != std::string_view::npos || trimmed.front() == '-' ||
                      trimmed.back() == '/';
  if (unsafe) return os::Error::invalid(fmt::format(fmt::runtime(kNotSafeRef), label));
  return std::string(trimmed);
}

// Only success matters here: git fails when the folder is in no work tree, and the printed path is
// dropped.
os::Result<void> git_show_toplevel(const fs::path& folder) {
  auto run = run_git(folder, {"rev-parse", "--show-toplevel"}, kShowToplevel);
  if (!run.has_value()) return std::move(run).error();
  return {};
}

// Returns the canonical form of the given folder, not the top of its repository, so a subfolder
// stays a subfolder.
os::Result<fs::path> resolve_worktree_path(std::string_view path) {
  auto canonical = os::canonicalize(fs::path(path));
  if (!canonical.has_value()) {
    os::Error error = std::move(canonical).error();
    // Only the text is replaced; the error's other fields stay as canonicalize set them.
    error.text = fmt::format(fmt::runtime(kPathNotAccessible), error.text);
    return error;
  }
  if (auto toplevel = git_show_toplevel(*canonical); !toplevel.has_value()) {
    return std::move(toplevel).error();
  }
  return canonical;
}

// Gives the commit id without its trailing newline. In a repository that has no commit yet, git
// fails and so does this.
os::Result<std::string> git_rev_parse_head(const fs::path& folder) {
  auto run = run_git(folder, {"rev-parse", "HEAD"}, kRevParseHead);
  if (!run.has_value()) return std::move(run).error();
  return git_output_text(run->out.bytes);
}

os::Result<void> git_apply_patch(const fs::path& folder, std::string_view patch, bool check_only) {
  std::vector<std::string> args{"apply"};
  // With --check git only tests whether the patch would apply and changes no file.
  if (check_only) args.emplace_back("--check");
  os::LaunchOptions options = git_command(folder, std::move(args));
  // With no patch file among its arguments, git apply reads the patch from standard input.
  options.stdin_source = os::StdinSource::Pipe;
  auto child = os::launch(options);
  if (!child.has_value()) {
    return os::Error::io(fmt::format(fmt::runtime(kApplyFailedToStart), child.error().text));
  }
  if (!child->stdin_pipe().valid()) return os::Error::io(std::string(kApplyStdinUnavailable));
  // On a failed write the child is dropped with this scope: its destructor kills its process
  // group and reaps it. The program ignores SIGPIPE, so a git that has gone fails the write.
  if (auto written = os::write_all(child->stdin_pipe().get(), patch); !written.has_value()) {
    return os::Error::io(fmt::format(fmt::runtime(kApplyWriteFailed), written.error().text),
                         written.error().os_errno);
  }
  // git reads until end of file, so with this end still open the wait below would not finish.
  child->stdin_pipe().reset();  // end of the patch
  auto run = child->run_to_end();
  if (!run.has_value()) {
    return os::Error::io(fmt::format(fmt::runtime(kApplyFailedToFinish), run.error().text));
  }
  if (!exited_with_zero(run->wait_status)) {
    return os::Error::io(git_failure_message(check_only ? "git apply --check" : "git apply", *run));
  }
  return {};
}

// Collects the new-side path from each header line: "diff --git a/old.txt b/new.txt" gives
// "new.txt". The set drops duplicates and makes the result sorted by bytes rather than in diff
// order.
std::vector<std::string> parse_diff_changed_files(std::string_view diff) {
  std::set<std::string> paths;
  while (!diff.empty()) {
    const std::size_t end = diff.find('\n');
    std::string_view line = diff.substr(0, end);
    // A last line without a newline takes the whole rest, so the loop ends; otherwise the newline
    // is removed too.
    diff.remove_prefix(end == std::string_view::npos ? diff.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with(kDiffHeader)) continue;
    line.remove_prefix(kDiffHeader.size());
    const std::size_t b_side = line.find(kBSide);
    if (b_side == std::string_view::npos) continue;
    const std::string_view path = os::trim_unicode_whitespace(line.substr(b_side + kBSide.size()));
    if (!path.empty()) paths.emplace(path);
  }
  return {paths.begin(), paths.end()};
}

}  // namespace kestrovale::app::workspace
