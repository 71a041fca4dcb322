// Public tunnels: the start for a scanned port after local approval, the readers that find the
// public URL in the tool's output, the exit watch, and the stop commands.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <mutex>
#include <nlohmann/json.hpp>

#include "os/os_error.h"
#include "os/time_format.h"
#include "os/utf8.h"
#include "shell/trace.h"
#include "src/command_router.h"
#include "src/commands/preview/preview.h"
#include "src/commands/preview/preview_internal.h"

namespace kestrovale::app::commands::preview {

// A start under way for a port. The start holds the lock from before it is registered until it
// has put its outcome in; a later start for the port takes the lock to read that outcome.
struct PendingTunnelStart {
  shell::runtime::AsyncMutex<std::optional<CommandResult>> outcome;
};

namespace {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kPortRequired = "Port is required";
constexpr std::string_view kApprovalRequired =
    "Preview tunnel requires explicit local Desktop approval";
constexpr std::string_view kPortNotScanned =
    "Preview tunnel port must be selected from the latest Desktop port scan";
constexpr std::string_view kPortNotListening =
    "Preview tunnel port is no longer listening on localhost";
constexpr std::string_view kExitedWithoutUrl =
    "cloudflared exited before a tunnel URL was available";
constexpr std::string_view kStartupTimeout = "Tunnel startup timeout (30s)";

constexpr std::string_view kLogTarget = "kestrovale_desktop::preview";
constexpr std::string_view kLogTaskFailed = "preview task failed";

constexpr std::string_view kActive = "active";
constexpr std::string_view kUrlPrefix = "https://";
constexpr std::string_view kQuickTunnelDomain = ".trycloudflare.com";
constexpr auto kUrlWait = std::chrono::seconds(30);
constexpr auto kStopWait = std::chrono::seconds(2);
constexpr std::size_t kReadBuffer = 8192;

using UrlMessages =
    asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

void log_task_failure(std::exception_ptr failure) {
  shell::trace::task_failure(kLogTarget, kLogTaskFailed, failure);
}

bool is_label_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

enum class LineScan { More, Found, Broken };

// Looks at every complete line in `pending` (and, at the end of the stream, at what is left),
// leaving an incomplete last line in place.
LineScan scan_lines(std::string& pending, bool at_end, std::string& url) {
  std::size_t start = 0;
  LineScan verdict = LineScan::More;
  while (verdict == LineScan::More) {
    std::size_t end = pending.find('\n', start);
    if (end == std::string::npos) {
      if (!at_end || start == pending.size()) break;
      end = pending.size();
    }
    std::string_view line(pending.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    start = std::min(end + 1, pending.size());
    if (!os::is_valid_utf8(line)) {
      verdict = LineScan::Broken;
    } else if (auto found = find_tunnel_url(line); found.has_value()) {
      url = std::move(*found);
      verdict = LineScan::Found;
    }
  }
  pending.erase(0, start);
  return verdict;
}

// Waits until the process behind `exit_fd` has ended, or until `deadline`.
asio::awaitable<void> await_exit(int exit_fd, std::optional<Clock::time_point> deadline) {
  using namespace asio::experimental::awaitable_operators;
  const auto executor = co_await asio::this_coro::executor;
  const int watched = ::fcntl(exit_fd, F_DUPFD_CLOEXEC, 0);
  if (watched < 0) co_return;
  asio::posix::stream_descriptor descriptor(executor, watched);
  auto ended = descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                                     asio::as_tuple(asio::use_awaitable));
  if (!deadline.has_value()) {
    co_await std::move(ended);
    co_return;
  }
  asio::steady_timer timer(executor, *deadline);
  auto expired = timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_await (std::move(ended) || std::move(expired));
}

// Reaps the child if it has ended. Caller holds the slot's lock.
void note_end(TunnelProcess::Slot& slot) {
  auto reaped = slot.child.try_wait();
  if (!reaped.has_value() || reaped->has_value()) slot.ended = true;
}

// Removes a start from the starts under way when it ends, however it ends.
class StartRegistration {
 public:
  StartRegistration(std::shared_ptr<PreviewTunnelState::Starts> starts, std::uint16_t port,
                    std::shared_ptr<PendingTunnelStart> pending)
      : starts_(std::move(starts)), port_(port), pending_(std::move(pending)) {}
  StartRegistration(const StartRegistration&) = delete;
  StartRegistration& operator=(const StartRegistration&) = delete;
  ~StartRegistration() {
    std::lock_guard lock(starts_->mutex);
    if (auto found = starts_->by_port.find(port_);
        found != starts_->by_port.end() && found->second == pending_) {
      starts_->by_port.erase(found);
    }
  }

 private:
  std::shared_ptr<PreviewTunnelState::Starts> starts_;
  std::uint16_t port_;
  std::shared_ptr<PendingTunnelStart> pending_;
};

json refusal(std::string_view text) { return {{"success", false}, {"error", text}}; }

json success(const PreviewTunnelInfo& info) {
  return {{"success", true}, {"tunnel", tunnel_info_json(info)}};
}

os::Result<std::shared_ptr<TunnelProcess>> launch_tool(const std::filesystem::path& tool,
                                                       std::uint16_t port) {
  os::LaunchOptions options;
  options.argv = {tool.string(), "tunnel", "--url", fmt::format("http://127.0.0.1:{}", port),
                  "--no-autoupdate"};
  options.capture_stdout = true;
  options.capture_stderr = true;
  auto child = os::launch(options);
  if (!child.has_value()) return std::move(child).error();
  return make_tunnel_process(std::move(child).value());
}

// The checks of the request; nullopt when the start may go on.
asio::awaitable<std::optional<json>> check_request(std::shared_ptr<PreviewTunnelState> state,
                                                   std::uint16_t port, bool local_approval) {
  if (port == 0) co_return refusal(kPortRequired);
  if (!local_approval) co_return refusal(kApprovalRequired);
  bool scanned = false;
  {
    auto ports = co_await state->scanned_ports->lock();
    scanned = ports->contains(port);
  }
  if (!scanned) co_return refusal(kPortNotScanned);
  if (!co_await probe_local_port(port)) co_return refusal(kPortNotListening);
  co_return std::nullopt;
}

// What a start finds for its port once the request is checked.
struct PortClaim {
  // The answer for a tunnel that runs for the port.
  std::optional<json> running = {};
  // The start under way for the port, whose outcome this start answers.
  std::shared_ptr<PendingTunnelStart> under_way = {};
};

// Looks for a running tunnel and for a start under way for the port; with neither, registers
// `mine` as the port's start under way. Both are looked at under the lock of `tunnels`, into which
// a start stores its tunnel before it leaves `starts`, so no start can slip in between.
asio::awaitable<PortClaim> claim_port(std::shared_ptr<PreviewTunnelState> state, std::uint16_t port,
                                      std::shared_ptr<PendingTunnelStart> mine) {
  auto tunnels = co_await state->tunnels->lock();
  if (auto found = tunnels->find(port); found != tunnels->end()) {
    co_return PortClaim{success(found->second->info)};
  }
  std::lock_guard lock(state->starts->mutex);
  auto [slot, claimed] = state->starts->by_port.try_emplace(port, std::move(mine));
  if (claimed) co_return PortClaim{};
  co_return PortClaim{std::nullopt, slot->second};
}

// Starts the readers of both output streams and waits for the first URL.
asio::awaitable<UrlChannel::Received> await_url(std::shared_ptr<TunnelProcess> process) {
  const auto executor = co_await asio::this_coro::executor;
  auto channel = std::make_shared<UrlChannel>(executor, 2);
  {
    auto slot = co_await process->slot.lock();
    auto out = tunnel_output_reader(std::move(slot->child.stdout_pipe()), channel);
    auto err = tunnel_output_reader(std::move(slot->child.stderr_pipe()), channel);
    asio::co_spawn(executor, std::move(out), &log_task_failure);
    asio::co_spawn(executor, std::move(err), &log_task_failure);
  }
  co_return co_await channel->wait(Clock::now() + kUrlWait);
}

// Provisions and launches the tool for the port, waits for its URL and stores the tunnel.
asio::awaitable<CommandResult> launch_tunnel(std::shared_ptr<PreviewTunnelState> state,
                                             std::uint16_t port) {
  auto tool = co_await ensure_cloudflared();
  if (!tool.has_value()) co_return std::move(tool).error();
  auto process = launch_tool(*tool, port);
  if (!process.has_value()) co_return std::move(process).error();
  std::optional<std::uint32_t> pid;
  {
    auto slot = co_await (*process)->slot.lock();
    if (const pid_t id = slot->child.pid(); id > 0) pid = static_cast<std::uint32_t>(id);
  }
  const UrlChannel::Received received = co_await await_url(*process);
  if (received.outcome != UrlChannel::Outcome::Url) {
    co_await stop_tunnel(*process);
    const bool closed = received.outcome == UrlChannel::Outcome::Closed;
    co_return refusal(closed ? kExitedWithoutUrl : kStartupTimeout);
  }
  auto entry = std::make_shared<PreviewTunnelEntry>();
  entry->info = {port, received.url, std::string(kActive),
                 os::format_rfc3339_offset(std::chrono::system_clock::now()), pid};
  entry->process = *process;
  {
    auto tunnels = co_await state->tunnels->lock();
    (*tunnels)[port] = entry;
  }
  const auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, watch_tunnel_exit(port, *process, state->tunnels), &log_task_failure);
  co_return success(entry->info);
}

asio::awaitable<CommandResult> start_tunnel(std::shared_ptr<PreviewTunnelState> state,
                                            std::uint16_t port, bool local_approval) {
  if (auto answered = co_await check_request(state, port, local_approval); answered.has_value()) {
    co_return std::move(*answered);
  }
  for (;;) {
    auto mine = std::make_shared<PendingTunnelStart>();
    // Taken before the start is registered, so that a waiter gets the lock only once the outcome
    // is in it.
    auto outcome = co_await mine->outcome.lock();
    PortClaim claim = co_await claim_port(state, port, mine);
    if (claim.running.has_value()) co_return std::move(*claim.running);
    if (claim.under_way == nullptr) {
      // Leaves `starts` before `outcome` is released: a waiter that starts over finds the tunnel
      // stored, or nothing after a failure.
      const StartRegistration registration(state->starts, port, mine);
      CommandResult result = co_await launch_tunnel(state, port);
      *outcome = result;
      co_return result;
    }
    auto shared = co_await claim.under_way->outcome.lock();
    if (shared->has_value()) co_return **shared;
    // The start under way ended without an outcome (its task was torn down): start afresh.
  }
}

asio::awaitable<CommandResult> preview_start_tunnel(Call call) {
  auto state = call.state<PreviewTunnelState>();
  if (!state.has_value()) co_return state.error();
  auto port = call.arg<std::uint16_t>("port");
  if (!port.has_value()) co_return port.error();
  auto approval = call.arg<bool>("localApproval");
  if (!approval.has_value()) co_return approval.error();
  co_return co_await start_tunnel(std::move(state).value(), *port, *approval);
}

asio::awaitable<CommandResult> preview_stop_tunnel(Call call) {
  auto state = call.state<PreviewTunnelState>();
  if (!state.has_value()) co_return state.error();
  auto port = call.arg<std::uint16_t>("port");
  if (!port.has_value()) co_return port.error();
  // The map stays locked through the stop, so that no start for the port runs meanwhile.
  auto tunnels = co_await (*state)->tunnels->lock();
  auto found = tunnels->find(*port);
  if (found == tunnels->end()) co_return json(false);
  std::shared_ptr<PreviewTunnelEntry> entry = std::move(found->second);
  tunnels->erase(found);
  co_await stop_tunnel(entry->process);
  co_return json(true);
}

asio::awaitable<CommandResult> preview_stop_all_tunnels(Call call) {
  auto state = call.state<PreviewTunnelState>();
  if (!state.has_value()) co_return state.error();
  std::vector<std::shared_ptr<TunnelProcess>> processes;
  {
    auto tunnels = co_await (*state)->tunnels->lock();
    for (auto& [port, entry] : *tunnels) processes.push_back(entry->process);
    tunnels->clear();
  }
  for (auto& process : processes) co_await stop_tunnel(process);
  co_return json(nullptr);
}

}  // namespace

struct UrlChannel::Impl {
  Impl(asio::any_io_executor executor, int senders)
      : messages(std::move(executor), static_cast<std::size_t>(senders)), open(senders) {}
  // Each sender reports once, so the buffer never fills and a report never waits.
  UrlMessages messages;
  // Senders that have not yet reported; touched only by the waiter.
  int open;
};

UrlChannel::UrlChannel(asio::any_io_executor executor, int senders)
    : impl_(std::make_unique<Impl>(std::move(executor), senders)) {}

UrlChannel::~UrlChannel() = default;

void UrlChannel::report(std::optional<std::string> url) {
  // An empty text marks a stream that ended without a URL; a URL is never empty.
  (void)impl_->messages.try_send(boost::system::error_code(), url.value_or(std::string()));
}

asio::awaitable<UrlChannel::Received> UrlChannel::wait(Clock::time_point deadline) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  while (impl_->open > 0) {
    auto receive = impl_->messages.async_receive(asio::as_tuple(asio::use_awaitable));
    auto expire = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    auto first = co_await (std::move(receive) || std::move(expire));
    if (first.index() == 1) co_return Received{Outcome::TimedOut};
    auto [error, text] = std::get<0>(std::move(first));
    if (error) break;
    if (!text.empty()) co_return Received{Outcome::Url, std::move(text)};
    --impl_->open;
  }
  co_return Received{Outcome::Closed};
}

std::optional<std::string> find_tunnel_url(std::string_view line) {
  for (std::size_t at = line.find(kUrlPrefix); at != std::string_view::npos;
       at = line.find(kUrlPrefix, at + 1)) {
    const std::size_t label = at + kUrlPrefix.size();
    std::size_t end = label;
    while (end < line.size() && is_label_char(line[end])) ++end;
    if (end > label && line.substr(end).starts_with(kQuickTunnelDomain)) {
      return std::string(line.substr(at, end + kQuickTunnelDomain.size() - at));
    }
  }
  return std::nullopt;
}

asio::awaitable<void> tunnel_output_reader(os::UniqueFd pipe, std::shared_ptr<UrlChannel> channel) {
  asio::posix::stream_descriptor stream(co_await asio::this_coro::executor, pipe.release());
  std::array<char, kReadBuffer> buffer{};
  std::string pending;
  std::string url;
  bool searching = true;
  for (;;) {
    auto [error, count] =
        co_await stream.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    if (!searching) {
      if (error) break;
      continue;  // drained to the end: the tool must never write into a closed pipe
    }
    pending.append(buffer.data(), count);
    const LineScan verdict = scan_lines(pending, static_cast<bool>(error), url);
    if (verdict != LineScan::More) {
      channel->report(verdict == LineScan::Found ? std::optional<std::string>(url) : std::nullopt);
      channel.reset();
      pending.clear();
      searching = false;
    }
    if (error) break;
  }
  if (channel != nullptr) channel->report(std::nullopt);
}

asio::awaitable<void> watch_tunnel_exit(std::uint16_t port, std::shared_ptr<TunnelProcess> process,
                                        SharedTunnels tunnels) {
  for (bool ended = false; !ended;) {
    co_await await_exit(process->exit_fd.get(), std::nullopt);
    auto slot = co_await process->slot.lock();
    note_end(*slot);
    ended = slot->ended;
  }
  auto map = co_await tunnels->lock();
  // A newer tunnel for the port has its own process and keeps its entry.
  if (auto found = map->find(port); found != map->end() && found->second->process == process) {
    map->erase(found);
  }
}

asio::awaitable<void> stop_tunnel(std::shared_ptr<TunnelProcess> process) {
  auto slot = co_await process->slot.lock();
  if (slot->ended) co_return;
  (void)slot->child.signal_group(SIGKILL);
  co_await await_exit(process->exit_fd.get(), Clock::now() + kStopWait);
  note_end(*slot);
}

os::Result<std::shared_ptr<TunnelProcess>> make_tunnel_process(os::Child child) {
  os::UniqueFd exit_fd(::fcntl(child.pidfd(), F_DUPFD_CLOEXEC, 0));
  if (!exit_fd.valid()) return os::os_error(errno);
  return std::make_shared<TunnelProcess>(std::move(child), std::move(exit_fd));
}

json tunnel_info_json(const PreviewTunnelInfo& info) {
  json out = {{"port", info.port},
              {"url", info.url},
              {"status", info.status},
              {"startedAt", info.started_at}};
  if (info.pid.has_value()) out["pid"] = *info.pid;
  return out;
}

void register_tunnel_commands(Router& router) {
  router.add_task("preview_start_tunnel", &preview_start_tunnel);
  router.add_task("preview_stop_tunnel", &preview_stop_tunnel);
  router.add_task("preview_stop_all_tunnels", &preview_stop_all_tunnels);
}

void register_preview_commands(Router& router) {
  register_scan_command(router);
  register_tunnel_commands(router);
}

}  // namespace kestrovale::app::commands::preview
