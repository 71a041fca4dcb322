// The session registry's helpers, the output readers, the exit watcher and the two events.
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <utility>

#include "os/files.h"
#include "os/utf8.h"
#include "shell/runtime/runtime.h"
#include "shell/trace.h"
#include "src/commands/mobile_preview/mobile_preview_internal.h"

namespace kestrovale::app::commands::mobile_preview {
namespace {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;

// Turns a server's two output pipes into stored and forwarded lines, and its end into a lifecycle
// event. Each pipe is read by a detached coroutine of its own, and the readers of one session push
// into the same ring behind an async lock. Another coroutine waits for the launcher on the
// blocking pool, then raises the exit signal, takes the session out of the shared map and emits
// the closing event, in that order. The path helpers resolve both paths before comparing them by
// component.
constexpr std::string_view kWorkspaceNotAccessible = "workspace not accessible: ";
constexpr std::string_view kCandidateNotAccessible = "candidate path not accessible: ";
constexpr std::string_view kEscapesWorkspace = "candidate path escapes workspace root";
constexpr std::string_view kReadError = "log pump read error";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kWaitFailed = "expo wait failed: ";

constexpr std::size_t kReadBuffer = 8192;

// One stream's line splitter. After its first bad line it only drains: the server must never
// block on a full pipe, but nothing more of that stream is stored or forwarded.
class LineReader {
 public:
  LineReader(std::shared_ptr<shell::EventEmitter> events, std::string project_root,
             std::string stream, std::shared_ptr<shell::runtime::AsyncMutex<RecentLogRing>> ring)
      : events_(std::move(events)),
        project_root_(std::move(project_root)),
        stream_(std::move(stream)),
        ring_(std::move(ring)) {}

  // Ownership of the descriptor passes from the UniqueFd to the stream, which closes it when the
  // coroutine ends.
  asio::awaitable<void> run(os::UniqueFd fd) {
    asio::posix::stream_descriptor pipe(co_await asio::this_coro::executor, fd.release());
    std::array<char, kReadBuffer> buffer{};
    for (;;) {
      boost::system::error_code failure;
      const std::size_t got = co_await pipe.async_read_some(
          asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, failure));
      // End of file comes once every holder of the write end has closed it, so a process that
      // inherited the pipe keeps this reader going after the launcher itself has ended.
      if (failure == asio::error::eof) break;
      if (failure) {
        fail(failure.message());
        break;
      }
      co_await take(std::string_view(buffer.data(), got));
    }
    // Output that ends without a newline still counts as a line: "abc" followed by end of file
    // delivers "abc".
    if (!broken_ && !pending_.empty()) co_await deliver(std::exchange(pending_, {}));
  }

 private:
  // A read may end in the middle of a line, so bytes wait in pending_ for their newline. "ab\ncd"
  // delivers "ab" and keeps "cd"; a following "e\n" then delivers "cde". A multi-byte character
  // split between two reads is therefore whole again when deliver checks it.
  asio::awaitable<void> take(std::string_view bytes) {
    if (broken_) co_return;
    pending_.append(bytes);
    std::size_t start = 0;
    // deliver can set broken_ during the loop, so the flag is tested on each turn and the lines
    // after a bad one in the same chunk are dropped.
    for (auto end = pending_.find('\n', start); end != std::string::npos && !broken_;
         end = pending_.find('\n', start)) {
      std::string line = pending_.substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      co_await deliver(std::move(line));
    }
    if (broken_) {
      pending_.clear();
    } else {
      // Erased once after the loop: start stays a valid offset while lines are cut out, and the
      // remainder is moved only once per chunk.
      pending_.erase(0, start);
    }
  }

  asio::awaitable<void> deliver(std::string line) {
    if (!os::is_valid_utf8(line)) {
      fail(std::string(kNotUtf8));
      co_return;
    }
    {
      // The guard's block ends before the emit, so the other stream's reader does not wait for the
      // ring while this line is sent. The ring gets a copy because the event still needs the text.
      auto guard = co_await ring_->lock();
      push_recent_log_line(*guard, line);
    }
    if (events_ == nullptr) co_return;
    events_->emit(kLogEvent, {{"projectRoot", project_root_}, {"stream", stream_}, {"line", line}});
  }

  // Only the first failure of a stream is logged; broken_ then makes take discard whatever else
  // arrives.
  void fail(const std::string& error) {
    if (broken_) return;
    broken_ = true;
    shell::trace::warn(kLogTarget, kReadError, {{"err", error}, {"stream", stream_}});
  }

  std::shared_ptr<shell::EventEmitter> events_;
  std::string project_root_;
  std::string stream_;
  std::shared_ptr<shell::runtime::AsyncMutex<RecentLogRing>> ring_;
  std::string pending_;
  bool broken_ = false;
};

// The coroutine's own parameter keeps the reader alive, because run works through a plain this
// pointer and the spawner returns at once.
asio::awaitable<void> read_lines(std::shared_ptr<LineReader> reader, os::UniqueFd fd) {
  co_await reader->run(std::move(fd));
}

// Raising the signal comes before the wait for the map lock, so a stop blocked in wait_for is
// released even while another coroutine holds the map.
asio::awaitable<void> watch_expo_exit(
    std::shared_ptr<shell::EventEmitter> events, std::shared_ptr<MobilePreviewSession> session,
    std::shared_ptr<shell::runtime::AsyncMutex<SessionMap>> sessions) {
  // The blocking wait gets its own reference to the child, which stays alive for as long as a pool
  // thread is waiting on it.
  auto job = [child = session->child] { return child->wait(); };
  os::Result<int> status = co_await shell::runtime::run_blocking(std::move(job));
  session->exited->raise();

  std::shared_ptr<MobilePreviewSession> removed;
  {
    auto guard = co_await sessions->lock();
    auto found = guard->by_root.find(session->project_root.native());
    // A later start of the same project may have stored a session of its own.
    if (found != guard->by_root.end() && found->second->child == session->child) {
      removed = found->second;
      guard->by_root.erase(found);
    }
  }
  // If the entry is already gone or belongs to a later start, removed stays null and the event
  // carries neither port nor pid.
  LifecycleEvent event{.project_root = session->project_root_text, .phase = "exited"};
  if (removed != nullptr) {
    event.port = removed->port;
    event.pid = removed->pid;
  }
  if (!status.has_value()) {
    event.phase = "error";
    event.message = std::string(kWaitFailed) + status.error().text;
  } else if (WIFEXITED(*status)) {
    // A launcher killed by a signal has no exit code: its event keeps the phase "exited" and
    // leaves the field out.
    event.exit_code = WEXITSTATUS(*status);
  }
  emit_mobile_preview_lifecycle(events.get(), event);
}

}  // namespace

// The newest line is not exempt from the limits: a single line of more than 1000000 bytes is
// pushed, then dropped with everything before it, and the ring ends up empty.
void push_recent_log_line(RecentLogRing& ring, std::string line) {
  ring.total_bytes += line.size();
  ring.lines.push_back(std::move(line));
  while (!ring.lines.empty() &&
         (ring.lines.size() > kRecentLogMaxLines || ring.total_bytes > kRecentLogMaxBytes)) {
    // The minimum keeps the unsigned count from wrapping below zero.
    ring.total_bytes -= std::min(ring.total_bytes, ring.lines.front().size());
    ring.lines.pop_front();
  }
}

// The flag changes under the mutex, so a waiter cannot test it and then miss the notification. It
// is never reset, and a wait that begins later returns at once.
void ExitSignal::raise() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool ExitSignal::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return ended_; });
}

std::string path_text(const std::filesystem::path& path) { return os::utf8_lossy(path.native()); }

// Whole components are compared, so "/work/app" holds "/work/app/web" but not "/work/app2", which
// a text prefix would accept. Nothing is resolved here: ".." is a component like any other, so the
// answer is meaningful only for canonical paths.
bool path_within(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty last element of a trailing separator
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

// Both sides are made canonical before the comparison, so ".." in the candidate is judged by where
// it leads. A path that cannot be resolved is an error, with a separate text for each side.
os::Result<std::filesystem::path> confine_project_path(std::string_view workspace_path,
                                                       std::string_view candidate) {
  auto workspace = os::canonicalize(std::filesystem::path(workspace_path));
  if (!workspace.has_value()) {
    return os::Error::invalid(std::string(kWorkspaceNotAccessible) + workspace.error().text);
  }
  auto project = os::canonicalize(std::filesystem::path(candidate));
  if (!project.has_value()) {
    return os::Error::invalid(std::string(kCandidateNotAccessible) + project.error().text);
  }
  if (!path_within(*workspace, *project)) return os::Error::invalid(std::string(kEscapesWorkspace));
  return project;
}

// Unset optional fields are left out of the payload instead of being sent as null.
void emit_mobile_preview_lifecycle(shell::EventEmitter* events, const LifecycleEvent& event) {
  if (events == nullptr) return;
  json payload = {{"projectRoot", event.project_root}, {"phase", event.phase}};
  if (event.port.has_value()) payload["port"] = *event.port;
  if (event.pid.has_value()) payload["pid"] = *event.pid;
  if (event.exit_code.has_value()) payload["exitCode"] = *event.exit_code;
  if (event.message.has_value()) payload["message"] = *event.message;
  events->emit(kLifecycleEvent, payload);
}

void spawn_expo_log_reader(std::shared_ptr<shell::EventEmitter> events, std::string project_root,
                           os::UniqueFd pipe, std::string stream,
                           std::shared_ptr<shell::runtime::AsyncMutex<RecentLogRing>> ring) {
  auto reader = std::make_shared<LineReader>(std::move(events), std::move(project_root),
                                             std::move(stream), std::move(ring));
  asio::co_spawn(shell::runtime::Runtime::shared().executor(),
                 read_lines(std::move(reader), std::move(pipe)), asio::detached);
}

// The coroutine holds the session until the wait is over, even if the map has let go of it long
// before.
void spawn_expo_exit_watch(std::shared_ptr<shell::EventEmitter> events,
                           std::shared_ptr<MobilePreviewSession> session,
                           std::shared_ptr<shell::runtime::AsyncMutex<SessionMap>> sessions) {
  asio::co_spawn(shell::runtime::Runtime::shared().executor(),
                 watch_expo_exit(std::move(events), std::move(session), std::move(sessions)),
                 asio::detached);
}

}  // namespace kestrovale::app::commands::mobile_preview
