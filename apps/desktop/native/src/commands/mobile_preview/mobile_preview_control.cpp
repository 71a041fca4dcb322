// Status, stop, restart, clear cache and reload of a project's Expo server.
#include <signal.h>

#include <chrono>

#include "os/files.h"
#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "src/commands/mobile_preview/mobile_preview_internal.h"

namespace kestrovale::app::commands::mobile_preview {
namespace {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;

// These three texts reach the page as softFailureReason in a reload's answer; the last is followed
// by the error text of the write.
constexpr std::string_view kNoSession = "no active preview session";
constexpr std::string_view kNoStdin = "stdin not available; relying on Metro file watcher";
constexpr std::string_view kWriteFailed = "stdin write failed: ";
// Expo's interactive key for reloading the connected apps.
constexpr std::string_view kReloadKey = "r\n";

// How long a stop waits after its first and its second kill, so the two waits take at most 4 + 2 =
// 6 seconds.
constexpr std::chrono::seconds kFirstWait(4);
constexpr std::chrono::seconds kSecondWait(2);

// One confined project path in the forms the commands need: `key` looks up by_root, `text` goes
// into answers and events.
struct Target {
  std::filesystem::path root;
  std::string key;
  std::string text;
};

// Returns the first failure in the order workspacePath, projectRoot, confinement, so no command
// touches the sessions with a path that confine_project_path refused.
os::Result<Target> target_of(const Call& call) {
  auto workspace = call.arg<std::string>("workspacePath");
  if (!workspace.has_value()) return workspace.error();
  auto project = call.arg<std::string>("projectRoot");
  if (!project.has_value()) return project.error();
  auto root = confine_project_path(*workspace, *project);
  if (!root.has_value()) return root.error();
  return Target{.root = *root, .key = root->native(), .text = path_text(*root)};
}

// Answers both a status query that finds no session and every stop that gets past its argument and
// state checks.
json not_running(const std::string& project_root) {
  return {{"projectRoot", project_root}, {"running", false}, {"recentLogLines", json::array()}};
}

// Finds and erases under one hold of the lock, so of two concurrent stops of a project only one
// gets the session; the other gets null and has nothing to stop.
asio::awaitable<std::shared_ptr<MobilePreviewSession>> take_session(MobilePreviewState& state,
                                                                    const std::string& key) {
  auto guard = co_await state.sessions->lock();
  auto found = guard->by_root.find(key);
  if (found == guard->by_root.end()) co_return nullptr;
  std::shared_ptr<MobilePreviewSession> session = std::move(found->second);
  guard->by_root.erase(found);
  co_return session;
}

// True when the process ended within `limit`. The wait blocks its thread, so it goes through
// run_blocking, and the job shares ownership of the signal to keep it alive while waiting.
asio::awaitable<bool> wait_for_exit(std::shared_ptr<ExitSignal> exited,
                                    std::chrono::milliseconds limit) {
  auto job = [exited = std::move(exited), limit] { return exited->wait_for(limit); };
  const bool ended = co_await shell::runtime::run_blocking(std::move(job));
  co_return ended;
}

json reload_answer(bool attempted, bool via_stdin, std::optional<std::string> reason) {
  json answer = {{"attempted", attempted}, {"viaStdin", via_stdin}};
  // Without a reason the key is left out altogether rather than sent as null.
  if (reason.has_value()) answer["softFailureReason"] = *reason;
  return answer;
}

// Stops the old server before starting the new one and passes its port on as the preferred one: an
// old session on port 8081 gives preferred = 8081. With no session running it is a plain start
// without a preference. If the start fails, the old session is already gone and its "restarting"
// event has been sent.
asio::awaitable<CommandResult> restart_command(Call call, bool clear_cache) {
  auto target = target_of(call);
  if (!target.has_value()) co_return target.error();
  auto state = call.state<MobilePreviewState>();
  if (!state.has_value()) co_return state.error();
  std::optional<std::uint16_t> preferred;
  auto old = co_await take_session(**state, target->key);
  if (old != nullptr) {
    co_await stop_expo_session(old);
    emit_mobile_preview_lifecycle(
        call.shared_events().get(),
        {.project_root = target->text, .phase = "restarting", .port = old->port, .pid = old->pid});
    preferred = old->port;
  }
  // target_of has already returned on a missing argument, so both results hold a value here.
  std::string workspace = *call.arg<std::string>("workspacePath");
  std::string project = *call.arg<std::string>("projectRoot");
  std::shared_ptr<shell::EventEmitter> events = call.shared_events();
  auto started = co_await start_expo_session(*state, std::move(events), std::move(workspace),
                                             std::move(project), preferred, clear_cache);
  if (!started.has_value()) co_return started.error();
  co_return to_json(*started);
}

}  // namespace

// The launcher leads its own process group, so its descendants end with it.
void kill_expo_process_tree(std::uint32_t pid) {
  // kill() with 0 signals the caller's own process group, which would end this program; a pid of
  // 4120 becomes -4120, the group led by that process.
  if (pid == 0) return;
  ::kill(-static_cast<pid_t>(pid), SIGKILL);  // a group that is already gone is no failure
}

// Closes the server's input, kills its group and waits, then kills and waits once more if no exit
// was seen. The result of the second wait is dropped, so returning does not prove that the process
// has ended. Callers take the session out of the map first.
asio::awaitable<void> stop_expo_session(std::shared_ptr<MobilePreviewSession> session) {
  {
    // Waits for a reload that is still writing, so the descriptor is not closed under it. The
    // block frees the lock before the waits below, and a later reload that still holds this
    // session finds the pipe invalid.
    auto guard = co_await session->stdin_pipe->lock();
    guard->reset();
  }
  kill_expo_process_tree(session->pid);
  if (co_await wait_for_exit(session->exited, kFirstWait)) co_return;
  kill_expo_process_tree(session->pid);
  co_await wait_for_exit(session->exited, kSecondWait);
}

asio::awaitable<CommandResult> mobile_preview_status(Call call) {
  auto target = target_of(call);
  if (!target.has_value()) co_return target.error();
  auto state = call.state<MobilePreviewState>();
  if (!state.has_value()) co_return state.error();
  // Held until the answer is built, so the session stays registered meanwhile. The log lock is
  // taken inside this one; code that needs both must keep that order.
  auto guard = co_await (*state)->sessions->lock();
  auto found = guard->by_root.find(target->key);
  if (found == guard->by_root.end()) co_return not_running(target->text);
  const std::shared_ptr<MobilePreviewSession> session = found->second;
  json lines = json::array();
  {
    auto ring = co_await session->recent_logs->lock();
    for (const std::string& line : ring->lines) lines.push_back(line);
  }
  co_return json{{"projectRoot", target->text},
                 {"running", true},
                 {"port", session->port},
                 {"pid", session->pid},
                 {"recentLogLines", std::move(lines)}};
}

asio::awaitable<CommandResult> mobile_preview_stop_expo(Call call) {
  auto target = target_of(call);
  if (!target.has_value()) co_return target.error();
  auto state = call.state<MobilePreviewState>();
  if (!state.has_value()) co_return state.error();
  // From here on a status query reports the project as not running, even while the process is
  // still ending.
  auto session = co_await take_session(**state, target->key);
  if (session != nullptr) {
    co_await stop_expo_session(session);
    // Sent only when there was a session, and after the stop; the local pointer keeps its port and
    // pid readable although the map has let go of it.
    emit_mobile_preview_lifecycle(call.shared_events().get(), {.project_root = target->text,
                                                               .phase = "stopped",
                                                               .port = session->port,
                                                               .pid = session->pid});
  }
  co_return not_running(target->text);
}

asio::awaitable<CommandResult> mobile_preview_restart(Call call) {
  co_return co_await restart_command(std::move(call), false);
}

asio::awaitable<CommandResult> mobile_preview_clear_cache(Call call) {
  co_return co_await restart_command(std::move(call), true);
}

// Writes the reload key to the server's input. Having no session, no input or a failed write is an
// ordinary answer with a reason, not a command error.
asio::awaitable<CommandResult> mobile_preview_reload(Call call) {
  auto target = target_of(call);
  if (!target.has_value()) co_return target.error();
  auto state = call.state<MobilePreviewState>();
  if (!state.has_value()) co_return state.error();
  std::shared_ptr<MobilePreviewSession> session;
  {
    // Only the pointer is copied under this lock, so a slow write to one server does not hold up
    // commands for other projects.
    auto guard = co_await (*state)->sessions->lock();
    auto found = guard->by_root.find(target->key);
    if (found != guard->by_root.end()) session = found->second;
  }
  if (session == nullptr) co_return reload_answer(false, false, std::string(kNoSession));
  // Kept until the function returns, so neither a stop nor another reload can use or close the
  // descriptor during the write.
  auto pipe = co_await session->stdin_pipe->lock();
  if (!pipe->valid()) co_return reload_answer(false, false, std::string(kNoStdin));
  auto job = [fd = pipe->get()] { return os::write_all(fd, kReloadKey); };
  os::Result<void> written = co_await shell::runtime::run_blocking(std::move(job));
  if (!written.has_value()) {
    // Drops the broken pipe, so the next reload answers attempted = false with kNoStdin instead of
    // failing on the write again.
    pipe->reset();
    co_return reload_answer(true, false, std::string(kWriteFailed) + written.error().text);
  }
  // Says that the key was written in full, not that an app has reloaded.
  co_return reload_answer(true, true, std::nullopt);
}

}  // namespace kestrovale::app::commands::mobile_preview
