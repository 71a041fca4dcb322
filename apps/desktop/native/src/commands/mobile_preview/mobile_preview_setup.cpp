// The setup check: Expo projects under the workspace and whether node, npx and the project's own
// Expo launcher answer their version.
#include <fmt/format.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>

#include "os/files.h"
#include "os/utf8.h"
#include "shell/runtime/runtime.h"
#include "src/commands/mobile_preview/mobile_preview_internal.h"

namespace kestrovale::app::commands::mobile_preview {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Answers the setup check with one JSON object. A bounded search collects folders whose
// package.json names one of the marker packages, and the first of them in path order decides which
// launcher is looked up and reported as selected. Then node and npx are probed side by side, and
// the launcher after them. The search and the probes run on the blocking pool while the handler's
// coroutine is suspended. A failed probe becomes text inside the answer; a bad argument or an
// unreachable workspace fails the command itself.
constexpr std::string_view kWorkspaceNotAccessible = "workspace path is not accessible: ";
constexpr std::string_view kNoCandidate = "no Expo project candidate found";
constexpr std::string_view kNoLauncher = "workspace-local expo binary was not found";
constexpr std::string_view kNotFound = "{} not found: {}";
constexpr std::string_view kTimedOut = "{} version probe timed out";
constexpr std::string_view kExitedWith = "{} exited with status {}";

// One of these names is enough, so a project that depends on react-native alone is a candidate
// with hasExpo false.
constexpr std::array<std::string_view, 4> kExpoProjectMarkers = {
    "expo", "expo-router", "react-native", "react-native-web"};
constexpr std::array<std::string_view, 11> kSkippedSearchFolders = {
    "node_modules", "ios",   "android", "dist",  "build", ".git",
    ".vscode",      ".expo", ".next",   ".idea", ".turbo"};
constexpr std::array<std::string_view, 4> kLockfileNames = {"pnpm-lock.yaml", "package-lock.json",
                                                            "yarn.lock", "bun.lockb"};
constexpr std::array<std::string_view, 3> kDependencySections = {"dependencies", "devDependencies",
                                                                 "peerDependencies"};
// The root has depth 0. Folders at depth 4 are still inspected, but their subfolders are not
// listed.
constexpr int kSearchDepth = 4;
// Limits the candidates found, not the folders visited; a workspace without a match is searched
// down to the full depth.
constexpr std::size_t kMaxCandidates = 8;
// Applies to each probe. Node and npx share one span because they run at the same time, and the
// launcher's probe gets another after it.
constexpr std::chrono::seconds kProbeLimit(4);
// A package.json larger than this is no project file anyone wrote by hand.
constexpr std::uint64_t kPackageJsonLimit = 16 * 1024 * 1024;

struct Candidate {
  // The path for file access; root is its text for the page, where invalid bytes have been
  // replaced.
  fs::path folder;
  std::string root;
  // Holds a string or null, so the key is present in the answer even for a package without a
  // usable name.
  json package_name;
  bool has_expo = false;
  bool has_expo_router = false;
  bool has_react_native_web = false;
  bool has_node_modules = false;
  bool has_lockfile = false;
};

json to_json(const Candidate& c) {
  return {{"root", c.root},
          {"packageName", c.package_name},
          {"hasExpo", c.has_expo},
          {"hasExpoRouter", c.has_expo_router},
          {"hasReactNativeWeb", c.has_react_native_web},
          {"hasNodeModules", c.has_node_modules},
          {"hasLockfile", c.has_lockfile}};
}

// Links are followed, so a linked node_modules counts as a folder. A failed stat reads as "not
// there".
bool is_directory_at(const fs::path& path) {
  auto stat = os::stat_path(path, os::Links::Follow);
  return stat.has_value() && stat->type == os::FileType::Directory;
}

bool is_regular(const fs::path& path) {
  auto stat = os::stat_path(path, os::Links::Follow);
  return stat.has_value() && stat->type == os::FileType::Regular;
}

// A missing, oversized, non-UTF-8 or malformed package.json gives the same result as one without a
// marker: no candidate. The search then goes on into the folder's children instead of stopping
// with an error.
std::optional<Candidate> inspect_expo_candidate(const fs::path& folder) {
  auto text = os::read_file_bounded(folder / "package.json", kPackageJsonLimit);
  if (!text.has_value() || !os::is_valid_utf8(*text)) return std::nullopt;
  // With exceptions turned off, a syntax error yields a discarded value, tested on the next line.
  const json document = json::parse(*text, nullptr, false);
  if (document.is_discarded()) return std::nullopt;
  std::vector<std::string> names;
  if (document.is_object()) {
    for (std::string_view section : kDependencySections) {
      // An absent section or one of the wrong type is skipped, and the others still count.
      auto found = document.find(section);
      if (found == document.end() || !found->is_object()) continue;
      for (const auto& item : found->items()) names.push_back(item.key());
    }
  }
  // Names must match exactly: a dependency on "expo-router" alone does not set has_expo.
  const auto named = [&names](std::string_view marker) {
    return std::find(names.begin(), names.end(), marker) != names.end();
  };
  if (std::none_of(kExpoProjectMarkers.begin(), kExpoProjectMarkers.end(), named)) {
    return std::nullopt;
  }
  Candidate c;
  c.folder = folder;
  c.root = path_text(folder);
  // Only an object can get this far, since any other document leaves names empty and fails the
  // marker test.
  const auto name = document.find("name");
  c.package_name = name != document.end() && name->is_string() ? *name : json(nullptr);
  c.has_expo = named("expo");
  c.has_expo_router = named("expo-router");
  c.has_react_native_web = named("react-native-web");
  c.has_node_modules = is_directory_at(folder / "node_modules");
  c.has_lockfile = std::any_of(kLockfileNames.begin(), kLockfileNames.end(),
                               [&folder](std::string_view n) { return is_regular(folder / n); });
  return c;
}

bool skipped_folder(const std::string& name) {
  return name.starts_with('.') ||
         std::find(kSkippedSearchFolders.begin(), kSkippedSearchFolders.end(), name) !=
             kSkippedSearchFolders.end();
}

// The subfolders of `folder` in listing order; an unreadable folder has none.
std::vector<fs::path> list_subfolders(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code failure;
  fs::directory_iterator it(folder, failure);
  // An error while opening or advancing ends the loop, and the subfolders gathered up to then are
  // still returned.
  for (; !failure && it != fs::directory_iterator(); it.increment(failure)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().native();
    // A name that is not valid UTF-8 would change when turned into text, and the reported root
    // would no longer lead to the folder.
    if (!os::is_valid_utf8(name) || skipped_folder(name)) continue;
    // Linked folders are entered too; the depth limit is what ends a cycle of links.
    if (is_directory_at(path)) out.push_back(path);
  }
  return out;
}

// Depth first with an explicit stack: the subfolder listed last is visited first. The result
// follows the listing order, and search_workspace sorts it afterwards.
std::vector<Candidate> find_expo_candidates(const fs::path& root) {
  std::vector<Candidate> found;
  std::vector<std::pair<fs::path, int>> stack = {{root, 0}};
  while (!stack.empty() && found.size() < kMaxCandidates) {
    // The entry is moved into a local pair before pop_back destroys the original.
    auto [folder, depth] = std::move(stack.back());
    stack.pop_back();
    if (auto candidate = inspect_expo_candidate(folder)) {
      found.push_back(std::move(*candidate));
      // A match is not searched further, so projects nested below it are not reported. If the
      // workspace root itself matches, it is the only candidate.
      continue;
    }
    if (depth >= kSearchDepth) continue;
    for (fs::path& sub : list_subfolders(folder)) stack.emplace_back(std::move(sub), depth + 1);
  }
  return found;
}

// Takes a raw wait status, not an exit code. Death by signal 9 gives "signal: 9 (SIGKILL)", and an
// exit with 1 gives "exit code: 1". sigabbrev_np returns the name without "SIG", or null for an
// unknown number.
std::string exit_status_text(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* abbrev = sigabbrev_np(signal);
    return fmt::format("signal: {} (SIG{})", signal, abbrev != nullptr ? abbrev : "?");
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : status;
  return fmt::format("exit code: {}", code);
}

json probe_answer(bool available, std::optional<std::string> version,
                  std::optional<std::string> error) {
  json answer = {{"available", available}};
  if (version.has_value()) answer["version"] = *version;
  if (error.has_value()) answer["error"] = *error;
  return answer;
}

// Blocks up to the probe limit; the child runs in its own group, which a time-out kills whole.
json probe_tool_version(const std::string& program, const std::vector<std::string>& args) {
  const std::string shown = os::utf8_lossy(program);
  os::LaunchOptions options;
  options.argv.push_back(program);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.capture_stdout = true;
  options.capture_stderr = true;
  // An absolute time taken before the launch, so starting the program uses up part of the limit.
  options.deadline = std::chrono::steady_clock::now() + kProbeLimit;
  auto child = os::launch(options);
  if (!child.has_value()) {
    return probe_answer(false, {}, fmt::format(fmt::runtime(kNotFound), shown, child.error().text));
  }
  auto outcome = child->run_to_end();
  if (!outcome.has_value()) {
    return probe_answer(false, {},
                        fmt::format(fmt::runtime(kNotFound), shown, outcome.error().text));
  }
  if (outcome->timed_out)
    return probe_answer(false, {}, fmt::format(fmt::runtime(kTimedOut), shown));
  const int status = outcome->wait_status;
  // Exit status 0 alone decides availability. A tool that prints nothing is available with no
  // version field.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    std::string out(os::trim_unicode_whitespace(os::utf8_lossy(outcome->out.bytes)));
    return probe_answer(true, out.empty() ? std::nullopt : std::optional(out), {});
  }
  // The tool's own words on stderr are preferred; the exit status is reported only when it left
  // none.
  std::string err(os::trim_unicode_whitespace(os::utf8_lossy(outcome->err.bytes)));
  if (!err.empty()) return probe_answer(false, {}, err);
  return probe_answer(false, {},
                      fmt::format(fmt::runtime(kExitedWith), shown, exit_status_text(status)));
}

struct SetupFindings {
  std::vector<Candidate> candidates;
  std::optional<fs::path> launcher;
};

SetupFindings search_workspace(const fs::path& root) {
  SetupFindings findings;
  findings.candidates = find_expo_candidates(root);
  // Sorting makes the choice of the front candidate independent of the order in which the search
  // found the folders.
  std::stable_sort(findings.candidates.begin(), findings.candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.root < b.root; });
  if (!findings.candidates.empty()) {
    // Only the front candidate's launcher is looked up; the other candidates are listed without
    // one.
    findings.launcher = find_local_expo_binary(root, findings.candidates.front().folder);
  }
  return findings;
}

}  // namespace

asio::awaitable<CommandResult> mobile_preview_check_setup(Call call) {
  auto workspace = call.arg<std::string>("workspacePath");
  if (!workspace.has_value()) co_return workspace.error();
  auto root = os::canonicalize(fs::path(*workspace));
  if (!root.has_value()) {
    co_return os::Error::invalid(std::string(kWorkspaceNotAccessible) + root.error().text);
  }
  // The path is copied into the job because the answer at the end needs it again.
  auto search = [root = *root] { return search_workspace(root); };
  SetupFindings findings = co_await shell::runtime::run_blocking(std::move(search));

  auto tools = [] {
    // npx gets a thread of its own while node is probed on the pool thread. The get below joins
    // the two, so the job takes as long as the slower probe, not the sum of both.
    auto npx = std::async(std::launch::async, [] {
      return probe_tool_version("npx", expo_cli_args(ExpoVersionProbe{}));
    });
    json node = probe_tool_version("node", expo_cli_args(ExpoVersionProbe{}));
    return std::pair<json, json>(std::move(node), npx.get());
  };
  auto [node, npx] = co_await shell::runtime::run_blocking(std::move(tools));

  json expo_cli;
  // No candidate is tested first, because the launcher is empty in that case too and the page
  // would be told the wrong reason.
  if (findings.candidates.empty()) {
    expo_cli = probe_answer(false, {}, std::string(kNoCandidate));
  } else if (!findings.launcher.has_value()) {
    expo_cli = probe_answer(false, {}, std::string(kNoLauncher));
  } else {
    auto probe = [launcher = findings.launcher->native()] {
      return probe_tool_version(launcher, expo_cli_args(ExpoVersionProbe{}));
    };
    expo_cli = co_await shell::runtime::run_blocking(std::move(probe));
  }
  json candidates = json::array();
  for (const Candidate& c : findings.candidates) candidates.push_back(to_json(c));
  // The same front element whose launcher was probed, so expoCli and selected describe one
  // project.
  json selected = findings.candidates.empty() ? json(nullptr) : json(findings.candidates[0].root);
  co_return json{{"workspaceRoot", path_text(*root)},
                 {"node", std::move(node)},
                 {"npx", std::move(npx)},
                 {"expoCli", std::move(expo_cli)},
                 {"candidates", std::move(candidates)},
                 {"selected", std::move(selected)}};
}

}  // namespace kestrovale::app::commands::mobile_preview
