// Declarations shared by the preview family's sources: the local port scan, the tunnel tool's
// provisioning, and the tasks around a running public tunnel.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/launcher.h"
#include "os/result.h"
#include "os/unique_fd.h"
#include "shell/runtime/async_lock.h"
#include "src/commands/preview/preview_state.h"
#include "src/gateway/http_client.h"

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::preview {

void register_scan_command(Router& router);
void register_tunnel_commands(Router& router);

// --- Local port scan ---

// Fetches the root page of a local port for the scan.
using PageFetch =
    std::function<boost::asio::awaitable<os::Result<gateway::HttpResponse>>(std::uint16_t port)>;

// Probes every scanned port in order, fetches the page of each that listens with `fetch`, answers
// the scan's result and replaces `scanned_ports` with the ports listed. A port whose request
// fails, for whatever reason, is left out and the scan goes on.
boost::asio::awaitable<nlohmann::ordered_json> scan_ports(std::shared_ptr<PreviewTunnelState> state,
                                                          PageFetch fetch);

// True when a TCP connection to 127.0.0.1:`port` is established within 500 ms; it is closed at
// once without sending anything.
boost::asio::awaitable<bool> probe_local_port(std::uint16_t port);

// The cleaned text of the page's first title element; nullopt when there is none or it is blank.
std::optional<std::string> extract_page_title(std::string_view page);

// The web framework named by the first marker found in the page; nullopt when none is found.
std::optional<std::string> detect_framework(std::string_view page);

// The machine's IPv4 address on its route to the outside, or "127.0.0.1". Sends nothing.
std::string local_ip_address();

// HOSTNAME, else COMPUTERNAME; "localhost" when the value taken is missing or blank.
std::string local_hostname();

// --- Tunnel tool provisioning ---

// One row of the tool's release table. A row whose digest has not been confirmed has none, and
// is never downloaded.
struct CloudflaredRelease {
  std::string platform;
  std::string url;
  std::optional<std::string> sha256 = {};
};

// The release table built into the program.
const std::vector<CloudflaredRelease>& builtin_cloudflared_releases();

// "linux-x86_64" or "linux-aarch64", from the build target.
std::string_view cloudflared_platform_key();

// Replaces the release table for the rest of the process (nullopt restores the built-in one), so
// that tests can serve a release from a loopback server.
void set_cloudflared_releases_for_testing(std::optional<std::vector<CloudflaredRelease>> rows);

// The path of the installed tool ($HOME/.kestrovale/bin/cloudflared), downloading, checking and
// installing it first when nothing exists there. Fails with the text the start reports.
boost::asio::awaitable<os::Result<std::filesystem::path>> ensure_cloudflared();

// --- Running tunnels ---

struct PreviewTunnelInfo {
  std::uint16_t port = 0;
  std::string url = {};
  std::string status = {};
  std::string started_at = {};
  std::optional<std::uint32_t> pid = {};
};

nlohmann::ordered_json tunnel_info_json(const PreviewTunnelInfo& info);

// The tool's child process, shared by its entry, its exit watch and any stop in progress.
struct TunnelProcess {
  struct Slot {
    os::Child child;
    // A wait has seen the process end (and reaped it).
    bool ended = false;
  };

  TunnelProcess(os::Child child, os::UniqueFd exit_descriptor)
      : exit_fd(std::move(exit_descriptor)), slot(Slot{std::move(child)}) {}

  // A second descriptor of the child's pidfd, readable once the process has ended. It is read
  // without the lock, so that a stop can take the lock while the exit watch waits.
  const os::UniqueFd exit_fd;
  shell::runtime::AsyncMutex<Slot> slot;
};

// Starts `child` as a tunnel process, with the descriptor its exit watch waits on.
os::Result<std::shared_ptr<TunnelProcess>> make_tunnel_process(os::Child child);

struct PreviewTunnelEntry {
  PreviewTunnelInfo info;
  std::shared_ptr<TunnelProcess> process;
};

using TunnelMap = PreviewTunnelState::TunnelMap;
using SharedTunnels = std::shared_ptr<shell::runtime::AsyncMutex<TunnelMap>>;

// The URL channel of one start: each of the two output readers reports once, with the public URL
// or with the end of its stream; the start waits for the first URL or for both ends.
class UrlChannel {
 public:
  // What the start learns from its wait.
  enum class Outcome { Url, Closed, TimedOut };
  struct Received {
    Outcome outcome = Outcome::Closed;
    std::string url = {};  // with Outcome::Url
  };

  UrlChannel(boost::asio::any_io_executor executor, int senders);
  ~UrlChannel();
  UrlChannel(const UrlChannel&) = delete;
  UrlChannel& operator=(const UrlChannel&) = delete;

  // Called by each reader exactly once: with its URL, or with nullopt when it ends without one.
  // Reports that nobody waits for any more are dropped. Safe from any thread.
  void report(std::optional<std::string> url);

  // Waits for the first URL, for every sender to have reported without one, or for `deadline`.
  // One waiter at a time.
  boost::asio::awaitable<Received> wait(std::chrono::steady_clock::time_point deadline);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The first public quick-tunnel URL in `line`.
std::optional<std::string> find_tunnel_url(std::string_view line);

// Reads one output stream of the tool line by line and reports the first URL on `channel` (or
// the end of the stream without one). It reads on to the end of the stream in every case: the
// tool dies of SIGPIPE at its next log line once its pipe is closed.
boost::asio::awaitable<void> tunnel_output_reader(os::UniqueFd pipe,
                                                  std::shared_ptr<UrlChannel> channel);

// Waits until the tool has ended, then removes the entry under `port` when it still holds this
// process (a newer tunnel for the port keeps its entry).
boost::asio::awaitable<void> watch_tunnel_exit(std::uint16_t port,
                                               std::shared_ptr<TunnelProcess> process,
                                               SharedTunnels tunnels);

// Kills the tool's process group and waits at most 2 s for its end. Never fails.
boost::asio::awaitable<void> stop_tunnel(std::shared_ptr<TunnelProcess> process);

}  // namespace kestrovale::app::commands::preview
