// The terminal tool: screened commands run by /bin/sh in a folder of the workspace with a scrubbed
// environment, their output streamed while they run, with a time-out and cancellation by request
// id.
#include <fmt/format.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "os/ascii.h"
#include "os/files.h"
#include "os/launcher.h"
#include "os/utf8.h"
#include "shell/json_text.h"
#include "src/commands/tools/tools.h"
#include "src/commands/tools/tools_internal.h"

extern char** environ;

namespace kestrovale::app::commands::tools {
namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kCommandEmpty = "command is empty";
constexpr std::string_view kDeniedContains = "command denied on desktop: contains '{}'";
constexpr std::string_view kDenied = "command denied on desktop: {}";
constexpr std::string_view kCredentialReason = "command references protected credential path";
constexpr std::string_view kPipeReason = "command pipes network content into a shell";
constexpr std::string_view kExfiltrationReason = "command may exfiltrate local file content";
constexpr std::string_view kFailedToRun = "command failed to run: {}";
constexpr std::string_view kWorkingDirOutside = "workingDir is outside the workspace";
constexpr std::string_view kWorkingDirNotFound = "workingDir not found";
constexpr std::string_view kWorkingDirNotDirectory = "workingDir is not a directory";
constexpr std::string_view kTruncated = "\n\u2026 [output truncated \u2014 {} more bytes]";
constexpr std::string_view kRequestIdRequired = "requestId is required";
constexpr std::string_view kProcessNotFound = "command process not found";
constexpr std::string_view kCancelFailed = "failed to cancel command: {}";

// Searched in this order, so that the earliest entry is the one named.
constexpr std::array<std::string_view, 28> kDestructive = {"rm -rf /",
                                                           "rm -rf ~",
                                                           "rm -rf $HOME",
                                                           "rm -rf .",
                                                           "rm -rf *",
                                                           "rm -fr .",
                                                           "rm -fr *",
                                                           "sudo rm -rf",
                                                           "git reset --hard",
                                                           "git clean -fdx",
                                                           "git clean -fxd",
                                                           "chmod -r 777",
                                                           "chmod 777",
                                                           "chmod -r 000",
                                                           "chmod 000",
                                                           "chown -r",
                                                           "mkfs",
                                                           "dd if=",
                                                           " of=/dev/",
                                                           "> /dev/sd",
                                                           "format c:",
                                                           "del /f /s /q",
                                                           "erase /f /s /q",
                                                           ":(){ :|:& };:",
                                                           "shutdown",
                                                           "reboot",
                                                           "poweroff",
                                                           "halt"};
constexpr std::array<std::string_view, 10> kCredentialPaths = {
    ".env",   "/.ssh/",  "id_rsa", "id_ed25519", "/.aws/credentials",
    ".npmrc", ".pypirc", ".pem",   ".pfx",       ".p12"};
constexpr std::array<std::string_view, 2> kDownloadTools = {"curl", "wget"};
constexpr std::array<std::string_view, 5> kShellPipes = {"| bash", "| sh", "| zsh", "| powershell",
                                                         "| pwsh"};
constexpr std::array<std::string_view, 3> kRawConnectionTools = {"nc ", "netcat ", "ncat "};

// An environment variable goes when its upper-cased name holds one of these.
constexpr std::array<std::string_view, 11> kSecretWords = {
    "TOKEN",   "SECRET", "PASSWORD",   "PASSWD",  "PRIVATE_KEY", "ACCESS_KEY",
    "API_KEY", "AUTH",   "CREDENTIAL", "SESSION", "COOKIE"};

constexpr std::uint64_t kDefaultTimeoutMs = 7'200'000;
constexpr std::uint64_t kMinTimeoutMs = 100;
constexpr std::uint64_t kMaxTimeoutMs = 7'200'000;
constexpr std::size_t kMaxChunkBytes = 4096;
constexpr std::size_t kOutputCap = 1'048'576;
// After the shell has ended, how long a background job that holds the pipes delays the answer.
constexpr std::chrono::milliseconds kDrainGrace(300);

// The first entry of `list` that occurs in `lowered`, compared without regard to ASCII case.
template <std::size_t N>
std::optional<std::string_view> first_contained_ignoring_case(
    std::string_view lowered, const std::array<std::string_view, N>& list) {
  for (std::string_view entry : list) {
    if (lowered.find(os::ascii_lower(entry)) != std::string_view::npos) return entry;
  }
  return std::nullopt;
}

template <std::size_t N>
std::optional<std::string_view> first_contained(std::string_view text,
                                                const std::array<std::string_view, N>& list) {
  for (std::string_view entry : list) {
    if (text.find(entry) != std::string_view::npos) return entry;
  }
  return std::nullopt;
}

// Lower-cases for the screen. Every entry of the lists is ASCII, so only the mappings that yield
// ASCII matter: A-Z, the Kelvin sign (to "k") and the dotted capital I (to "i" and a combining
// dot). Everything else stays as it is.
std::string lower_for_screen(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (text.substr(i, 3) == "\u212A") {
      out += 'k';
      i += 2;
    } else if (text.substr(i, 2) == "\u0130") {
      out += "i\u0307";
      i += 1;
    } else {
      out += os::ascii_lower(c);
    }
  }
  return out;
}

os::Error denied(std::string_view reason) {
  return tool_error(fmt::format(fmt::runtime(kDenied), reason));
}

// The environment changes for a command: every secret-looking variable removed, the two markers
// set.
std::vector<std::pair<std::string, std::optional<std::string>>> scrubbed_environment() {
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    const std::string name(variable.substr(0, variable.find('=')));
    if (first_contained(os::ascii_upper(name), kSecretWords).has_value()) {
      changes.emplace_back(name, std::nullopt);
    }
  }
  changes.emplace_back("KESTROVALE_TOOL_EXECUTOR", "desktop");
  changes.emplace_back("KESTROVALE_ENV_SCRUBBED", "1");
  return changes;
}

std::chrono::milliseconds clamp_timeout(std::optional<std::uint64_t> requested) {
  const std::uint64_t ms =
      std::clamp(requested.value_or(kDefaultTimeoutMs), kMinTimeoutMs, kMaxTimeoutMs);
  return std::chrono::milliseconds(ms);
}

// The shell's exit status; 1 after a forced stop of ours; 128 + N for a death by signal N.
int exit_code_of(const os::RunOutcome& outcome) {
  if (outcome.timed_out || outcome.stop_requested) return 1;
  if (WIFEXITED(outcome.wait_status)) return WEXITSTATUS(outcome.wait_status);
  if (WIFSIGNALED(outcome.wait_status)) return 128 + WTERMSIG(outcome.wait_status);
  return 1;
}

// Hands each read to the sink cut into pieces of at most kMaxChunkBytes.
os::OutputSink chunking_sink(const ChunkSink& sink) {
  if (!sink) return {};
  return [&sink, pieces = std::vector<std::string_view>()](os::OutputStream stream,
                                                           std::string_view bytes) mutable {
    const std::string_view name = stream == os::OutputStream::Stdout ? "stdout" : "stderr";
    pieces.clear();
    for (std::size_t at = 0; at < bytes.size(); at += kMaxChunkBytes) {
      pieces.push_back(bytes.substr(at, kMaxChunkBytes));
    }
    sink(name, pieces);
  };
}

// The running commands by request id. Each run has an entry of its own, so that two runs under
// one id (a gateway request that names none gets a placeholder id) neither hide each other from a
// cancel nor take each other's entry away when one of them ends.
class CommandProcessRegistry {
 public:
  using Stopper = std::shared_ptr<os::ChildStopper>;

  static CommandProcessRegistry& instance() {
    static CommandProcessRegistry registry;
    return registry;
  }

  // Registers a run beside any other under the same id. Once the program ends, a run is stopped
  // as it registers.
  void add(const std::string& id, Stopper stopper) {
    {
      std::lock_guard lock(mutex_);
      if (!ending_) {
        running_.emplace(id, std::move(stopper));
        return;
      }
    }
    (void)stopper->stop();
  }

  // Undoes stop_all (tests only).
  void reopen() {
    std::lock_guard lock(mutex_);
    ending_ = false;
  }

  // Stops every run, and every run that registers from now on.
  void stop_all() {
    std::vector<Stopper> running;
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
      for (const auto& entry : running_) running.push_back(entry.second);
    }
    for (const Stopper& stopper : running) (void)stopper->stop();
  }

  // Removes this run's own entry; other runs under the same id stay.
  void remove(const std::string& id, const Stopper& stopper) {
    std::lock_guard lock(mutex_);
    auto [first, last] = running_.equal_range(id);
    for (auto entry = first; entry != last; ++entry) {
      if (entry->second == stopper) {
        running_.erase(entry);
        return;
      }
    }
  }

  // Every run under `id`, in the order they registered.
  std::vector<Stopper> find(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::vector<Stopper> found;
    auto [first, last] = running_.equal_range(id);
    for (auto entry = first; entry != last; ++entry) found.push_back(entry->second);
    return found;
  }

 private:
  std::mutex mutex_;
  // A multimap keeps entries of one id in the order they were inserted.
  std::multimap<std::string, Stopper> running_;
  bool ending_ = false;
};

json result_of(const os::RunOutcome& outcome, Clock::time_point start) {
  auto [out, out_truncated] = cap_command_output(outcome.out);
  auto [err, err_truncated] = cap_command_output(outcome.err);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return json{{"exitCode", exit_code_of(outcome)},
              {"stdout", std::move(out)},
              {"stderr", std::move(err)},
              {"stdoutTruncated", out_truncated},
              {"stderrTruncated", err_truncated},
              {"timedOut", outcome.timed_out},
              {"cancelled", outcome.stop_requested},
              {"durationMs", static_cast<std::uint64_t>(elapsed.count())}};
}

}  // namespace

os::Result<std::string> screen_terminal_command(std::string_view command) {
  const std::string_view trimmed = trim_unicode_whitespace(command);
  if (trimmed.empty()) return tool_error(std::string(kCommandEmpty));
  const std::string lowered = lower_for_screen(trimmed);
  if (auto entry = first_contained_ignoring_case(lowered, kDestructive)) {
    return tool_error(fmt::format(fmt::runtime(kDeniedContains), *entry));
  }
  std::string normalised(trimmed);
  std::replace(normalised.begin(), normalised.end(), '\\', '/');
  normalised = lower_for_screen(normalised);
  if (first_contained(normalised, kCredentialPaths)) return denied(kCredentialReason);
  if (first_contained(normalised, kDownloadTools) && first_contained(normalised, kShellPipes)) {
    return denied(kPipeReason);
  }
  if (first_contained(normalised, kRawConnectionTools) &&
      normalised.find('<') != std::string::npos) {
    return denied(kExfiltrationReason);
  }
  return std::string(trimmed);
}

os::Result<std::filesystem::path> resolve_working_dir(const workspace::WorkspaceRoot& root,
                                                      const std::optional<std::string>& dir) {
  const std::string_view trimmed = dir.has_value() ? trim_unicode_whitespace(*dir) : "";
  auto folder = resolve_tool_folder(root, trimmed, kWorkingDirOutside, kWorkingDirNotFound);
  if (!folder.has_value()) return tool_error(std::move(folder).error().text);
  auto opened = folder->open(O_PATH);
  auto stat = opened.has_value() ? os::stat_fd(opened->get()) : std::move(opened).error();
  if (!stat.has_value() || stat->type != os::FileType::Directory) {
    return tool_error(std::string(kWorkingDirNotDirectory));
  }
  return folder->path();
}

void append_chunk_json(std::string& out, std::string_view piece) {
  if (!shell::append_utf8_json_string(out, piece)) {
    shell::append_utf8_json_string(out, os::utf8_lossy(piece));
  }
}

std::pair<std::string, bool> cap_command_output(const os::CapturedOutput& capture) {
  std::string text = os::utf8_lossy(capture.bytes);
  if (capture.dropped == 0) return {std::move(text), false};
  text += fmt::format(fmt::runtime(kTruncated), capture.dropped);
  return {std::move(text), true};
}

ToolOutcome run_terminal_command(const workspace::WorkspaceRoot& root, const RunCommandArgs& args,
                                 const ChunkSink& sink, const std::string& request_id) {
  auto command = screen_terminal_command(args.command);
  if (!command.has_value()) return std::move(command).error();
  auto folder = resolve_working_dir(root, args.working_dir);
  if (!folder.has_value()) return std::move(folder).error();

  const Clock::time_point start = Clock::now();
  // The interpreter ends with this thread, which waits for it: killing the program by force
  // still ends it (its background jobs are reached through its group at an orderly end only).
  auto child = os::launch({.argv = {"/bin/sh", "-c", std::move(command).value()},
                           .cwd = std::move(folder).value(),
                           .env = scrubbed_environment(),
                           .capture_stdout = true,
                           .capture_stderr = true,
                           .kill_with_parent = true,
                           .output_cap = kOutputCap,
                           .deadline = start + clamp_timeout(args.timeout_ms),
                           .drain_grace = kDrainGrace});
  if (!child.has_value()) {
    return tool_error(fmt::format(fmt::runtime(kFailedToRun), child.error().text));
  }
  const std::shared_ptr<os::ChildStopper> stopper = child->stopper();
  auto& registry = CommandProcessRegistry::instance();
  if (!request_id.empty()) registry.add(request_id, stopper);
  auto outcome = child->run_to_end(chunking_sink(sink));
  if (!request_id.empty()) registry.remove(request_id, stopper);
  if (!outcome.has_value()) {
    return tool_error(fmt::format(fmt::runtime(kFailedToRun), outcome.error().text));
  }
  return result_of(*outcome, start);
}

void stop_terminal_commands() { CommandProcessRegistry::instance().stop_all(); }

void resume_terminal_commands_for_testing() { CommandProcessRegistry::instance().reopen(); }

std::size_t terminal_runs_for_testing(const std::string& request_id) {
  return CommandProcessRegistry::instance().find(request_id).size();
}

ToolOutcome cancel_command(const std::string& request_id) {
  if (trim_unicode_whitespace(request_id).empty()) {
    return tool_error(std::string(kRequestIdRequired));
  }
  const auto stoppers = CommandProcessRegistry::instance().find(request_id);
  if (stoppers.empty()) return tool_error(std::string(kProcessNotFound));
  // Every run under the id is stopped, also when stopping an earlier one failed.
  std::optional<os::Error> failure;
  for (const auto& stopper : stoppers) {
    if (auto stopped = stopper->stop(); !stopped.has_value() && !failure.has_value()) {
      failure = std::move(stopped).error();
    }
  }
  if (failure.has_value()) {
    return tool_error(fmt::format(fmt::runtime(kCancelFailed), failure->text));
  }
  return json{{"requestId", request_id}, {"cancelled", true}};
}

}  // namespace kestrovale::app::commands::tools
