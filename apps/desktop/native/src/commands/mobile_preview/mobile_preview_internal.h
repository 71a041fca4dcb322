// What the mobile preview's modules share: the session record, its ring of recent lines, the
// path rule, the lifecycle events and the start and stop routines.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "os/launcher.h"
#include "os/result.h"
#include "os/unique_fd.h"
#include "shell/events.h"
#include "shell/runtime/async_lock.h"
#include "shell/window_service.h"
#include "src/command_router.h"
#include "src/commands/mobile_preview/mobile_preview_state.h"

namespace kestrovale::app::commands::mobile_preview {

inline constexpr std::string_view kLogTarget = "mobile_preview";
inline constexpr std::string_view kLogEvent = "mobile-preview:log";
inline constexpr std::string_view kLifecycleEvent = "mobile-preview:lifecycle";

inline constexpr std::size_t kRecentLogMaxLines = 4000;
inline constexpr std::size_t kRecentLogMaxBytes = 1000000;

inline constexpr std::uint16_t kExpoFirstPort = 19006;
inline constexpr std::uint16_t kExpoLastPort = 19036;

// The latest output lines of both streams, oldest first.
struct RecentLogRing {
  std::deque<std::string> lines;
  std::size_t total_bytes = 0;
};

// Appends `line`, then drops the oldest lines until the ring is within its limits.
void push_recent_log_line(RecentLogRing& ring, std::string line);

// Raised by the exit watcher once the launcher has ended, so that a stop can wait for it with a
// limit while the watcher owns the wait itself.
class ExitSignal {
 public:
  void raise();
  // True when the launcher has ended within `limit`. Blocks: call it on the blocking pool.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
};

// One running Expo server. Complete when stored; never changed afterwards.
struct MobilePreviewSession {
  std::filesystem::path project_root;
  std::string project_root_text;
  std::uint32_t pid = 0;
  std::uint16_t port = 0;
  // Shared with the exit watcher; the last holder kills the launcher's group if it still runs.
  std::shared_ptr<os::Child> child;
  std::shared_ptr<ExitSignal> exited;
  // Open for the session's life; reload writes to it, stop takes it out.
  std::shared_ptr<shell::runtime::AsyncMutex<os::UniqueFd>> stdin_pipe;
  std::shared_ptr<shell::runtime::AsyncMutex<RecentLogRing>> recent_logs;
};

// The candidate's canonical path when it lies inside the canonical workspace (the workspace
// itself included), else the failure text.
os::Result<std::filesystem::path> confine_project_path(std::string_view workspace_path,
                                                       std::string_view candidate);

// A path as text, invalid bytes replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// True when `inner` equals `outer` or lies below it, compared component by component.
bool path_within(const std::filesystem::path& outer, const std::filesystem::path& inner);

struct LifecycleEvent {
  std::string project_root;
  std::string phase;
  std::optional<std::uint16_t> port = {};
  std::optional<std::uint32_t> pid = {};
  std::optional<std::int32_t> exit_code = {};
  std::optional<std::string> message = {};
};

// Sends "mobile-preview:lifecycle" to every window; `events` may be null (no pages).
void emit_mobile_preview_lifecycle(shell::EventEmitter* events, const LifecycleEvent& event);

// Starts the output readers of both pipes and the exit watcher of a spawned server.
void spawn_expo_log_reader(std::shared_ptr<shell::EventEmitter> events, std::string project_root,
                           os::UniqueFd pipe, std::string stream,
                           std::shared_ptr<shell::runtime::AsyncMutex<RecentLogRing>> ring);
void spawn_expo_exit_watch(std::shared_ptr<shell::EventEmitter> events,
                           std::shared_ptr<MobilePreviewSession> session,
                           std::shared_ptr<shell::runtime::AsyncMutex<SessionMap>> sessions);

// The workspace-local launcher "node_modules/.bin/expo" nearest to the project, searched from the
// project up to the workspace root, never above it.
std::optional<std::filesystem::path> find_local_expo_binary(
    const std::filesystem::path& workspace_root, const std::filesystem::path& project_root);

struct ExpoVersionProbe {};
struct ExpoStart {
  std::uint16_t port = 0;
  bool clear_cache = false;
};
std::vector<std::string> expo_cli_args(ExpoVersionProbe);
std::vector<std::string> expo_cli_args(const ExpoStart& start);

bool is_local_port_free(std::uint16_t port);
// `in_use`: the ports of the running sessions, taken even while their server is still starting
// and not yet listening.
os::Result<std::uint16_t> choose_expo_port(std::optional<std::uint16_t> preferred,
                                           const std::set<std::uint16_t>& in_use = {});
// The program's environment without NODE_OPTIONS, KESTROVALE_* and the npm_config_* settings
// other than the five location settings, names compared upper-cased.
std::vector<std::pair<std::string, std::optional<std::string>>> expo_child_environment();

struct StartResult {
  std::string project_root;
  std::uint16_t port = 0;
  std::uint32_t pid = 0;
};
nlohmann::ordered_json to_json(const StartResult& result);

boost::asio::awaitable<os::Result<StartResult>> start_expo_session(
    std::shared_ptr<MobilePreviewState> state, std::shared_ptr<shell::EventEmitter> events,
    std::string workspace_path, std::string project_root, std::optional<std::uint16_t> preferred,
    bool clear_cache);

// Ends the session's process group and waits for the launcher to end (4 s, then a second kill
// and 2 s more). Never fails; touches neither the map nor the events.
boost::asio::awaitable<void> stop_expo_session(std::shared_ptr<MobilePreviewSession> session);
// Sends SIGKILL to the launcher's process group; a group that is gone already is ignored.
void kill_expo_process_tree(std::uint32_t pid);

// The command handlers.
boost::asio::awaitable<CommandResult> mobile_preview_start_expo(Call call);
boost::asio::awaitable<CommandResult> mobile_preview_status(Call call);
boost::asio::awaitable<CommandResult> mobile_preview_stop_expo(Call call);
boost::asio::awaitable<CommandResult> mobile_preview_restart(Call call);
boost::asio::awaitable<CommandResult> mobile_preview_clear_cache(Call call);
boost::asio::awaitable<CommandResult> mobile_preview_reload(Call call);
boost::asio::awaitable<CommandResult> mobile_preview_check_setup(Call call);
boost::asio::awaitable<CommandResult> mobile_preview_open(
    Call call, std::shared_ptr<shell::WindowService> windows);
boost::asio::awaitable<CommandResult> mobile_preview_close(
    Call call, std::shared_ptr<shell::WindowService> windows);

}  // namespace kestrovale::app::commands::mobile_preview
