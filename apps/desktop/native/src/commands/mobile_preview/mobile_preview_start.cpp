// The start of a project's Expo server: its launcher, its port, its environment and the session.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "os/ascii.h"
#include "os/files.h"
#include "src/commands/mobile_preview/mobile_preview_internal.h"

// Starts a project's Expo server and records it in the session map. The project is first confined
// to the workspace and its canonical path reserved under the map lock; the port choice, the
// launcher search and the spawn then run with the lock released. A failure takes the reservation
// back, and a success swaps it for the session in one locked step. The output readers begin before
// that step, while the "started" event and the exit watcher follow it. Environment filtering works
// on upper-cased names, whatever case the variables are written in.
extern char** environ;

namespace kestrovale::app::commands::mobile_preview {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kAlreadyRunning = "mobile preview is already running for this project";
constexpr std::string_view kPortOutsideRange =
    "preferred port {} is outside the allowed expo range {}-{}";
constexpr std::string_view kNoFreePort = "no free TCP port in {}-{}";
constexpr std::string_view kNoLauncher =
    "workspace-local expo binary was not found; run the project's install first";
constexpr std::string_view kSpawnFailed = "failed to spawn expo: ";

constexpr std::string_view kNodeOptions = "NODE_OPTIONS";
constexpr std::string_view kOwnPrefix = "KESTROVALE_";
constexpr std::string_view kNpmConfigPrefix = "NPM_CONFIG_";
// Compared with the upper-cased name, so "npm_config_registry" and "NPM_CONFIG_REGISTRY" are both
// kept.
constexpr std::array<std::string_view, 5> kKeptNpmSettings = {
    "NPM_CONFIG_REGISTRY", "NPM_CONFIG_GLOBALCONFIG", "NPM_CONFIG_USERCONFIG", "NPM_CONFIG_CACHE",
    "NPM_CONFIG_PREFIX"};

// The characters whose full upper-case form is ASCII although they are not: without them a name
// such as "keſtrovale_token" would slip past the filter.
struct SpecialUpper {
  std::string_view from;
  std::string_view to;
};
// No entry is the beginning of another, so the order of the table does not affect the result.
constexpr std::array<SpecialUpper, 10> kSpecialUpper = {{{"\u00DF", "SS"},
                                                         {"\u0131", "I"},
                                                         {"\u017F", "S"},
                                                         {"\uFB00", "FF"},
                                                         {"\uFB01", "FI"},
                                                         {"\uFB02", "FL"},
                                                         {"\uFB03", "FFI"},
                                                         {"\uFB04", "FFL"},
                                                         {"\uFB05", "ST"},
                                                         {"\uFB06", "ST"}}};

// Takes either one whole table entry or one byte from the front on each turn, so the loop ends for
// any input. "npm_config_cache" becomes "NPM_CONFIG_CACHE", and a two-byte U+017F is consumed
// whole and becomes "S".
std::string upper_for_comparison(std::string_view name) {
  std::string out;
  while (!name.empty()) {
    bool special = false;
    for (const SpecialUpper& s : kSpecialUpper) {
      if (name.starts_with(s.from)) {
        out += s.to;
        name.remove_prefix(s.from.size());
        special = true;
        break;
      }
    }
    if (special) continue;
    out += os::ascii_upper(name.front());
    name.remove_prefix(1);
  }
  return out;
}

// NODE_OPTIONS must match in full, while the other two rules go by prefix. "npm_config_userconfig"
// is kept as one of the five, "npm_config_loglevel" is dropped, and a name such as "PATH" matches
// no rule and is kept.
bool dropped_from_child(std::string_view name) {
  const std::string upper = upper_for_comparison(name);
  if (upper == kNodeOptions || upper.starts_with(kOwnPrefix)) return true;
  if (!upper.starts_with(kNpmConfigPrefix)) return false;
  return std::find(kKeptNpmSettings.begin(), kKeptNpmSettings.end(), upper) ==
         kKeptNpmSettings.end();
}

// Everything from the spawn to the stored session; the project is marked as starting meanwhile.
struct Spawned {
  std::shared_ptr<MobilePreviewSession> session;
  os::UniqueFd out;
  os::UniqueFd err;
};

os::Result<Spawned> spawn_expo(const std::filesystem::path& launcher,
                               const std::filesystem::path& project_root, std::uint16_t port,
                               bool clear_cache) {
  os::LaunchOptions options;
  options.argv.push_back(launcher.native());
  for (std::string& arg : expo_cli_args(ExpoStart{.port = port, .clear_cache = clear_cache})) {
    options.argv.push_back(std::move(arg));
  }
  options.cwd = project_root;
  options.env = expo_child_environment();
  // Without this the variables left out of the list above would still reach the server by
  // inheritance.
  options.clear_env = true;
  options.stdin_source = os::StdinSource::Pipe;
  options.capture_stdout = true;
  options.capture_stderr = true;
  options.kill_with_parent = true;
  auto child = os::launch(options);
  if (!child.has_value()) {
    // The system error number travels with the text, so the cause is not reduced to a message.
    return os::Error::io(std::string(kSpawnFailed) + child.error().text, child.error().os_errno);
  }
  auto session = std::make_shared<MobilePreviewSession>();
  session->project_root = project_root;
  session->project_root_text = path_text(project_root);
  session->pid = static_cast<std::uint32_t>(child->pid());
  session->port = port;
  // The pipes and the pid are taken out while child still owns them; at the end of this function
  // the child itself is moved into the session, and nothing may be read from the local afterwards.
  Spawned spawned{.session = session,
                  .out = std::move(child->stdout_pipe()),
                  .err = std::move(child->stderr_pipe())};
  session->stdin_pipe =
      std::make_shared<shell::runtime::AsyncMutex<os::UniqueFd>>(std::move(child->stdin_pipe()));
  session->recent_logs = std::make_shared<shell::runtime::AsyncMutex<RecentLogRing>>();
  session->exited = std::make_shared<ExitSignal>();
  // Last of the steps that use child, because it leaves the local moved-from. The shared owner
  // lets the exit watcher hold the process independently of the map.
  session->child = std::make_shared<os::Child>(std::move(child).value());
  return spawned;
}

// Steps between the reservation and the storing of the session; a failure stores nothing.
os::Result<Spawned> prepare_and_spawn(std::string_view workspace_path,
                                      const std::filesystem::path& project_root,
                                      std::optional<std::uint16_t> preferred, bool clear_cache,
                                      const std::set<std::uint16_t>& in_use) {
  // The port comes first, so a preferred port out of range is reported even when the launcher is
  // missing as well.
  auto port = choose_expo_port(preferred, in_use);
  if (!port.has_value()) return port.error();
  auto workspace = os::canonicalize(std::filesystem::path(workspace_path));
  // If the workspace cannot be resolved at this point, the path as given is used and the launcher
  // search decides whether the project lies inside it.
  const std::filesystem::path workspace_root =
      workspace.has_value() ? *workspace : std::filesystem::path(workspace_path);
  auto launcher = find_local_expo_binary(workspace_root, project_root);
  if (!launcher.has_value()) return os::Error::not_found(std::string(kNoLauncher));
  return spawn_expo(*launcher, project_root, *port, clear_cache);
}

}  // namespace

// Climbs one parent at a time. For the workspace "/w" and the project "/w/apps/m" it tries the
// launcher below "/w/apps/m", then "/w/apps", then "/w", and gives up after that. The nearest one
// wins, so a project's own install goes before one shared at the root.
std::optional<std::filesystem::path> find_local_expo_binary(
    const std::filesystem::path& workspace_root, const std::filesystem::path& project_root) {
  std::filesystem::path current = project_root;
  for (;;) {
    // Tested on every turn, so a project outside the workspace gets nothing and the climb cannot
    // pass the root.
    if (!path_within(workspace_root, current)) return std::nullopt;
    std::filesystem::path candidate = current / "node_modules" / ".bin" / "expo";
    // Tests existence through links, not the permission to run. A link whose target is gone fails
    // the stat, and the search moves on to the parent.
    if (os::stat_path(candidate, os::Links::Follow).has_value()) return candidate;
    // The parent of "/" is "/" itself, so without the last comparison the climb could repeat there
    // forever.
    if (current == workspace_root || !current.has_parent_path() ||
        current.parent_path() == current) {
      return std::nullopt;
    }
    current = current.parent_path();
  }
}

std::vector<std::string> expo_cli_args(ExpoVersionProbe) { return {"--version"}; }

std::vector<std::string> expo_cli_args(const ExpoStart& start) {
  std::vector<std::string> args = {"start", "--web", "--localhost", "--port",
                                   std::to_string(start.port)};
  if (start.clear_cache) args.emplace_back("--clear");
  return args;
}

// SO_REUSEADDR as the dev server sets it: a port held only by closed connections counts as free.
bool is_local_port_free(std::uint16_t port) {
  // The descriptor closes on return, which leaves the port for the server to bind. The answer
  // describes the moment of the call and reserves nothing.
  os::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Only the IPv4 loopback address is tried, in line with the "--localhost" flag the server is
  // started with.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return false;
  }
  // On Linux, two sockets with SO_REUSEADDR can both bind a port while neither is listening, so a
  // successful bind alone does not show that it is free.
  return ::listen(fd.get(), 1) == 0;
}

// A preferred port outside 19006 to 19036 is an error, but one inside the range that is taken is
// only a wish: the scan then returns the lowest free port. With 19010 taken and 19006 free, asking
// for 19010 gives 19006, so callers must use the returned port.
os::Result<std::uint16_t> choose_expo_port(std::optional<std::uint16_t> preferred,
                                           const std::set<std::uint16_t>& in_use) {
  const auto free = [&in_use](std::uint16_t port) {
    return !in_use.contains(port) && is_local_port_free(port);
  };
  if (preferred.has_value()) {
    if (*preferred < kExpoFirstPort || *preferred > kExpoLastPort) {
      return os::Error::invalid(
          fmt::format(fmt::runtime(kPortOutsideRange), *preferred, kExpoFirstPort, kExpoLastPort));
    }
    if (free(*preferred)) return *preferred;
  } else if (free(kExpoFirstPort)) {
    return kExpoFirstPort;
  }
  // The counter is wider than a port, so stepping past the last one cannot wrap to 0, even if the
  // range were to end at 65535.
  for (std::uint32_t port = kExpoFirstPort; port <= kExpoLastPort; ++port) {
    if (free(static_cast<std::uint16_t>(port))) return static_cast<std::uint16_t>(port);
  }
  return os::Error::io(fmt::format(fmt::runtime(kNoFreePort), kExpoFirstPort, kExpoLastPort));
}

std::vector<std::pair<std::string, std::optional<std::string>>> expo_child_environment() {
  std::vector<std::pair<std::string, std::optional<std::string>>> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Splits at the first "=", so "A=b=c" gives the name "A" and the value "b=c". An entry without
    // "=" is skipped.
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    std::string name(*entry, static_cast<std::size_t>(equals - *entry));
    if (dropped_from_child(name)) continue;
    // The value is set even when it is empty, so "A=" reaches the server as an empty variable, not
    // as an absent one.
    kept.emplace_back(std::move(name), std::string(equals + 1));
  }
  return kept;
}

nlohmann::ordered_json to_json(const StartResult& result) {
  return {{"projectRoot", result.project_root}, {"port", result.port}, {"pid", result.pid}};
}

asio::awaitable<os::Result<StartResult>> start_expo_session(
    std::shared_ptr<MobilePreviewState> state, std::shared_ptr<shell::EventEmitter> events,
    std::string workspace_path, std::string project_root, std::optional<std::uint16_t> preferred,
    bool clear_cache) {
  auto root = confine_project_path(workspace_path, project_root);
  if (!root.has_value()) co_return root.error();
  // The canonical path is the key, so different spellings of one folder meet in the same map
  // entry.
  const std::string key = root->native();
  std::set<std::uint16_t> in_use;
  {
    auto guard = co_await state->sessions->lock();
    // Check and reservation share one locked section; otherwise two starts of the same project
    // could both pass the check and each spawn a server.
    if (guard->by_root.contains(key) || guard->starting.contains(key)) {
      co_return os::Error::invalid(std::string(kAlreadyRunning));
    }
    guard->starting.insert(key);
    // Copied while the lock is held, because the map may change as soon as it is released.
    for (const auto& [other, session] : guard->by_root) in_use.insert(session->port);
  }
  auto spawned = prepare_and_spawn(workspace_path, *root, preferred, clear_cache, in_use);
  if (!spawned.has_value()) {
    auto guard = co_await state->sessions->lock();
    // Without this every later start of the project would be refused as already running.
    guard->starting.erase(key);
    co_return spawned.error();
  }
  std::shared_ptr<MobilePreviewSession> session = spawned->session;
  // The readers start before the wait for the map lock, so early output is drained meanwhile and
  // the server does not stall on a full pipe. Both get the same ring, in which the lines of the
  // two streams mix in the order they are read.
  spawn_expo_log_reader(events, session->project_root_text, std::move(spawned->out), "stdout",
                        session->recent_logs);
  spawn_expo_log_reader(events, session->project_root_text, std::move(spawned->err), "stderr",
                        session->recent_logs);
  {
    auto guard = co_await state->sessions->lock();
    // Done together with the insert under one lock, so no other holder of the lock finds the
    // project neither starting nor running.
    guard->starting.erase(key);
    guard->by_root.insert_or_assign(key, session);
  }
  // Sent before the exit watcher exists, so the "exited" event of a server that ends at once
  // cannot overtake it.
  emit_mobile_preview_lifecycle(events.get(), {.project_root = session->project_root_text,
                                               .phase = "started",
                                               .port = session->port,
                                               .pid = session->pid});
  // Watched only once stored, so that a server that ends at once is still taken out of the map.
  spawn_expo_exit_watch(events, session, state->sessions);
  co_return StartResult{
      .project_root = session->project_root_text, .port = session->port, .pid = session->pid};
}

// Arguments are checked before anything is started, and the first bad one ends the command with
// its own error.
asio::awaitable<CommandResult> mobile_preview_start_expo(Call call) {
  auto workspace = call.arg<std::string>("workspacePath");
  if (!workspace.has_value()) co_return workspace.error();
  auto project = call.arg<std::string>("projectRoot");
  if (!project.has_value()) co_return project.error();
  // Two layers: the outer one tells whether the argument could be read, the inner one whether a
  // port was given. The inner optional is passed on as it is, and for clearCache an absent value
  // means false.
  auto preferred = call.arg<std::optional<std::uint16_t>>("preferredPort");
  if (!preferred.has_value()) co_return preferred.error();
  auto clear_cache = call.arg<std::optional<bool>>("clearCache");
  if (!clear_cache.has_value()) co_return clear_cache.error();
  auto state = call.state<MobilePreviewState>();
  if (!state.has_value()) co_return state.error();
  // Shared ownership is needed because the readers and the exit watcher go on emitting after this
  // call has returned.
  std::shared_ptr<shell::EventEmitter> events = call.shared_events();
  auto started = co_await start_expo_session(*state, std::move(events), *workspace, *project,
                                             *preferred, clear_cache->value_or(false));
  if (!started.has_value()) co_return started.error();
  co_return to_json(*started);
}

}  // namespace kestrovale::app::commands::mobile_preview
