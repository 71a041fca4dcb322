// The client side of MCP servers spoken to over their standard input and output: one compact JSON
// object per line, JSON-RPC 2.0. A server is a child process in its own process group; one reader
// task per server hands each reply to the request that waits for it. On top of the transport sit
// the handshake and the listing of what a server offers.
//
// Everything here runs as coroutines on the run time; no function blocks a worker.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/launcher.h"
#include "os/result.h"
#include "shell/runtime/async_lock.h"
#include "src/commands/mcp/mcp_state.h"

namespace kestrovale::app::commands::mcp {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// How a server is launched, as the page sends it.
struct McpServerConfig {
  std::string server_id;
  std::string command;
  std::vector<std::string> args = {};
  std::map<std::string, std::string> env = {};
  std::optional<std::string> source = {};
  std::optional<bool> trusted = {};
  std::optional<bool> local_approval_granted = {};
};

struct McpFeatureSupport {
  bool tools = false;
  bool resources = false;
  bool prompts = false;
};

// What one listing found. A new server holds the empty catalog until its first listing.
struct McpCatalog {
  std::vector<nlohmann::ordered_json> tools = {};
  std::vector<nlohmann::ordered_json> resources = {};
  std::vector<nlohmann::ordered_json> prompts = {};
  std::optional<std::string> protocol_version = {};
  McpFeatureSupport feature_support = {};
};

// The catalog as the page and the gateway read it, its keys in their fixed order: tools,
// resources, prompts, protocolVersion, transport, featureSupport.
nlohmann::ordered_json catalog_json(const McpCatalog& catalog);

struct McpInitializeInfo {
  std::optional<std::string> protocol_version = {};
  nlohmann::ordered_json capabilities = nlohmann::ordered_json::object();
};

struct McpRestartWindow {
  Clock::time_point window_start = {};
  std::uint32_t restart_count = 0;
};

struct StdinPipe;
struct ReplySlot;

// The requests that wait for their replies. Once the server's output has ended, or the server is
// being stopped, nothing will answer any more: `closed` then holds the failure that every later
// request gets at once instead of waiting out its limit.
struct PendingRequests {
  std::map<std::uint64_t, std::shared_ptr<ReplySlot>> slots = {};
  std::optional<os::Error> closed = {};
};

// One running server, shared by the registry, its reader task and the commands using it.
// Destroying it while the child runs kills the child's process group.
struct McpServerProcess {
  McpServerProcess(McpServerConfig server_config, os::Child server_child,
                   std::unique_ptr<StdinPipe> stdin_pipe);
  ~McpServerProcess();
  McpServerProcess(const McpServerProcess&) = delete;
  McpServerProcess& operator=(const McpServerProcess&) = delete;

  const McpServerConfig config;
  shell::runtime::AsyncMutex<os::Child> child;
  // Every line is written whole while this is held, so that lines of concurrent requests never
  // mix.
  shell::runtime::AsyncMutex<std::unique_ptr<StdinPipe>> stdin;
  shell::runtime::AsyncMutex<PendingRequests> pending;
  std::atomic<std::uint64_t> next_id{1};
  shell::runtime::AsyncMutex<McpCatalog> catalog;
  shell::runtime::AsyncMutex<std::optional<McpInitializeInfo>> init_info;
  shell::runtime::AsyncMutex<McpRestartWindow> restart_window;
};

// Time limits of the requests, per method.
inline constexpr std::chrono::seconds kInitializeLimit{30};
inline constexpr std::chrono::seconds kToolsListLimit{30};
inline constexpr std::chrono::seconds kFeatureListLimit{5};
inline constexpr std::chrono::seconds kToolCallLimit{30};

// Starts the server's child with a reduced environment (PATH, HOME, USER, USERNAME, TMPDIR, TMP
// and TEMP from ours when valid UTF-8, then config.env), its reader task, and a task that drains
// and discards its standard error. Does not register it. Io with "Failed to spawn MCP server
// '<id>': <system text>" when the program cannot be started.
os::Result<std::shared_ptr<McpServerProcess>> spawn_mcp_server(McpServerConfig config,
                                                               asio::any_io_executor executor);

// Sends one request and waits at most `limit`, counted from the end of the write, for its reply.
// Fails with the server's error message, or the transport's text (write failure, end of output,
// read failure, time limit, stop). A request to a server whose output has already ended, or that
// is being stopped, fails at once with the text the earlier requests got. The kind is NotFound when
// the server's process is gone (its output ended, or a write found its input closed), Io for every
// other failure.
asio::awaitable<os::Result<nlohmann::ordered_json>> mcp_request(
    std::shared_ptr<McpServerProcess> server, std::string method, nlohmann::ordered_json params,
    std::chrono::milliseconds limit);

// Whether a failure of mcp_request says that the server's process is gone, so that only a new
// one can answer.
bool is_server_gone(const os::Error& error);

// Answers every waiting request of the server with `failure`, and every later one too (the first
// failure given stays).
asio::awaitable<void> close_pending_requests(std::shared_ptr<McpServerProcess> server,
                                             os::Error failure);

// Fails the server's waiting requests with "Server is being stopped", kills its process group and
// waits for the child to end. For a server that is not (or no longer) registered.
asio::awaitable<void> terminate_mcp_server(std::shared_ptr<McpServerProcess> server);

// Removes the server registered under `server_id` and terminates it; nothing when there is none.
// Never fails.
asio::awaitable<void> stop_mcp_server(McpRuntimeState& state, std::string server_id);

// The handshake for protocol version "2024-11-05": "initialize", then the notification
// "notifications/initialized". Fails only with the error of the "initialize" request.
asio::awaitable<os::Result<void>> mcp_initialize(std::shared_ptr<McpServerProcess> server);

struct McpFeatureList {
  std::vector<nlohmann::ordered_json> items = {};
  bool supported = false;
};

// The list of a feature the handshake declared ("resources" or "prompts"); empty and unsupported
// when it was not declared or its request failed. Never fails.
asio::awaitable<McpFeatureList> mcp_list_feature(std::shared_ptr<McpServerProcess> server,
                                                 std::string key, std::string method);

// Lists tools, then resources and prompts. Fails only with the error of the "tools/list" request.
asio::awaitable<os::Result<McpCatalog>> mcp_list_catalog(std::shared_ptr<McpServerProcess> server);

}  // namespace kestrovale::app::commands::mcp
