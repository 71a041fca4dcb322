/*
 * Decides which MCP servers may start and serves the page's start, call and stop commands. A start
 * checks the config against the launch policy, replaces whatever runs under the same id, then
 * greets the new server and lists what it offers. A tool call looks the server up in the shared
 * McpRuntimeState; if its process is gone, a restart is counted, a replacement started and the
 * call sent once more. Each replacement holds its id's start lock from stopping the old server to
 * registering the new one, so two for one id cannot overlap.
 */
#include "src/commands/mcp/mcp.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <boost/asio/this_coro.hpp>

#include "os/ascii.h"
#include "shell/trace.h"
#include "src/command_router.h"

namespace kestrovale::app::args {

using commands::mcp::McpServerConfig;

// Ties the keys of the page's "config" object to the members of McpServerConfig, for call.arg in
// mcp_start_server. The strings are what the page has to send, so renaming one changes the
// command's interface, while renaming a member only changes the pointer beside it.
template <>
struct Record<McpServerConfig> {
  static constexpr std::string_view kName = "McpServerConfig";
  static constexpr auto fields() {
    return std::make_tuple(
        field("serverId", &McpServerConfig::server_id), field("command", &McpServerConfig::command),
        field("args", &McpServerConfig::args).with_default(),
        field("env", &McpServerConfig::env).with_default(),
        field("source", &McpServerConfig::source), field("trusted", &McpServerConfig::trusted),
        field("localApprovalGranted", &McpServerConfig::local_approval_granted));
  }
};

}  // namespace kestrovale::app::args

namespace kestrovale::app::commands::mcp {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kLogTarget = "kestrovale_desktop::commands::mcp";
constexpr std::string_view kInitializeFailed = "MCP initialize failed; continuing";

constexpr std::string_view kInvalidId =
    "Invalid MCP server ID. Use only letters, numbers, and hyphens";
constexpr std::string_view kCommandRequired = "MCP command is required";
constexpr std::string_view kCommandIsPath =
    "MCP command must be an allowlisted executable name, not a path";
// Texts with "{}" are formatted through fmt::runtime, so the compiler does not check their
// placeholders against the arguments. Change a text and its call together.
constexpr std::string_view kNotAllowlisted = "MCP command is not allowlisted: {}";
constexpr std::string_view kApprovalRequired =
    "MCP server start requires trusted catalog config or explicit local approval";
constexpr std::string_view kEnvKeyNotAllowlisted = "MCP env key \"{}\" is not allowlisted";
constexpr std::string_view kNotRegistered = "MCP server '{}' is not registered";
constexpr std::string_view kRestartLimit =
    "MCP server '{}' exceeded {} restarts in 10-minute window";
constexpr std::string_view kSerializeFailed = "Failed to serialize MCP result: {}";
constexpr std::string_view kOutputTooLarge = "MCP tool output exceeds 1MB limit (got {} bytes)";

// Entries must be lower case, because check_command looks up the lowered name.
constexpr std::array<std::string_view, 7> kAllowedCommands = {"npm",  "npx",  "bun", "uvx",
                                                              "node", "pnpm", "yarn"};
constexpr std::string_view kTrustedOnlyCommand = "docker";
// Shells and interpreters run anything they are given; they never start as a server.
constexpr std::array<std::string_view, 14> kRefusedCommands = {
    "sh",   "zsh",    "cmd",     "bash",    "fish",     "pwsh",       "ruby",
    "perl", "python", "python3", "cmd.exe", "pwsh.exe", "powershell", "powershell.exe"};
// Compared with case: "npm_config_registry" is accepted, "NPM_CONFIG_REGISTRY" is not.
constexpr std::array<std::string_view, 5> kEnvPrefixes = {"MCP_", "NODE_", "npm_config_", "UV_",
                                                          "KESTROVALE_MCP_"};
constexpr std::array<std::string_view, 2> kEnvKeys = {"GITHUB_TOKEN",
                                                      "GITHUB_PERSONAL_ACCESS_TOKEN"};

constexpr std::uint32_t kMaxRestarts = 3;
constexpr std::chrono::seconds kRestartWindow{600};
constexpr std::size_t kMaxOutputBytes = 1'048'576;

bool contains(auto list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The test for an empty id is needed because std::all_of is true for an empty range.
bool is_safe_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string_view trim_ascii_space(std::string_view text) {
  // The range from "\t" to "\r" covers tab, line feed, vertical tab, form feed and carriage
  // return.
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_env_key_allowed(std::string_view key) {
  if (contains(kEnvKeys, key)) return true;
  return std::any_of(kEnvPrefixes.begin(), kEnvPrefixes.end(),
                     [key](std::string_view prefix) { return key.starts_with(prefix); });
}

bool from_gateway_list(const McpServerConfig& config) {
  return config.source == "catalog" || config.source == "allowlist";
}

// Accepts a bare executable name from the allowlist, compared without regard to ASCII case. The
// error text quotes the name as the caller wrote it, without the surrounding spaces.
os::Result<void> check_command(const McpServerConfig& config) {
  const std::string_view command = trim_ascii_space(config.command);
  if (command.empty()) return os::Error::invalid(std::string(kCommandRequired));
  // The length is given because the set begins with a NUL: built from the literal alone, the view
  // would end there and be empty, and no character would be found.
  if (command.find_first_of(std::string_view("\0\n\r/\\", 5)) != std::string_view::npos) {
    return os::Error::invalid(std::string(kCommandIsPath));
  }
  const std::string lowered = os::ascii_lower(command);
  // Local approval does not count here. A config whose only merit is local_approval_granted may
  // start "npx" but gets the not-allowlisted answer for "docker".
  const bool trusted = config.trusted == true || from_gateway_list(config);
  const bool allowed =
      contains(kAllowedCommands, lowered) || (trusted && lowered == kTrustedOnlyCommand);
  if (!allowed || contains(kRefusedCommands, lowered)) {
    return os::Error::invalid(fmt::format(fmt::runtime(kNotAllowlisted), command));
  }
  return {};
}

// The launch policy, checked in order; the first failure is the answer.
os::Result<void> check_launch_policy(const McpServerConfig& config) {
  if (!is_safe_id(config.server_id)) return os::Error::invalid(std::string(kInvalidId));
  if (auto command = check_command(config); !command.has_value()) return command;
  // One of the three is enough. This comes after the command check, so a command off the list is
  // reported as such even when approval is missing too.
  const bool approved =
      config.trusted == true || from_gateway_list(config) || config.local_approval_granted == true;
  if (!approved) return os::Error{os::ErrorKind::Denied, 0, std::string(kApprovalRequired)};
  // Only the keys are compared with the lists; the values go on to the server as configured.
  for (const auto& [key, value] : config.env) {
    if (!is_env_key_allowed(key)) {
      return os::Error::invalid(fmt::format(fmt::runtime(kEnvKeyNotAllowlisted), key));
    }
  }
  return {};
}

// Returns the id's mutex, creating it on first use. The std::mutex guards only the map lookup and
// is released before the caller awaits anything. The entry stays in the map, so later starts of
// the id meet the same mutex.
std::shared_ptr<shell::runtime::AsyncMutex<int>> start_lock(McpRuntimeState& state,
                                                            const std::string& server_id) {
  std::lock_guard lock(state.start_locks_mutex);
  auto& entry = state.start_locks[server_id];
  if (entry == nullptr) entry = std::make_shared<shell::runtime::AsyncMutex<int>>();
  return entry;
}

asio::awaitable<void> register_server(McpRuntimeState& state, std::string server_id,
                                      std::shared_ptr<McpServerProcess> server) {
  auto servers = co_await state.servers.lock();
  // Assigning over an entry drops its pointer without ending its process. Callers therefore run
  // stop_mcp_server first, under the id's start lock.
  servers->insert_or_assign(std::move(server_id), std::move(server));
}

asio::awaitable<void> store_catalog(std::shared_ptr<McpServerProcess> server, McpCatalog catalog) {
  auto stored = co_await server->catalog.lock();
  *stored = std::move(catalog);
}

// Replaces whatever runs under the id by a new server and registers it, under the id's lock.
asio::awaitable<os::Result<std::shared_ptr<McpServerProcess>>> replace_and_register(
    std::shared_ptr<McpRuntimeState> state, McpServerConfig config) {
  const std::string server_id = config.server_id;
  auto lock = start_lock(*state, server_id);
  // `held` is declared after `lock`, so it is destroyed first and the mutex is still alive when it
  // is released.
  auto held = co_await lock->lock();
  // The old server ends before the new one is spawned, so a failed spawn leaves the id
  // unregistered.
  co_await stop_mcp_server(*state, server_id);
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto server = spawn_mcp_server(std::move(config), executor);
  if (!server.has_value()) co_return server.error();
  co_await register_server(*state, server_id, *server);
  co_return server;
}

// Starts a server and answers its id and catalog. The start lock is already released when the
// greeting begins; from then on the server is registered and mcp_stop_server can reach it.
asio::awaitable<CommandResult> mcp_start_server(Call call) {
  auto state = call.state<McpRuntimeState>();
  if (!state.has_value()) co_return state.error();
  auto config = call.arg<McpServerConfig>("config");
  if (!config.has_value()) co_return config.error();
  // Nothing has been stopped or spawned yet, so a refused config leaves a server already running
  // under the id untouched.
  if (auto policy = check_launch_policy(*config); !policy.has_value()) co_return policy.error();
  const std::string server_id = config->server_id;
  auto server = co_await replace_and_register(*state, std::move(config).value());
  if (!server.has_value()) co_return server.error();
  // A failed greeting is only logged, and the tool listing decides whether the start succeeds.
  // Without a stored greeting mcp_list_feature sees no capabilities, so resources and prompts are
  // answered as unsupported.
  if (auto initialized = co_await mcp_initialize(*server); !initialized.has_value()) {
    shell::trace::warn(kLogTarget, kInitializeFailed,
                       {{"server_id", server_id}, {"error", initialized.error().text}});
  }
  auto catalog = co_await mcp_list_catalog(*server);
  // The server stays registered on this path, so its id can still be called, stopped or replaced.
  if (!catalog.has_value()) co_return catalog.error();
  co_await store_catalog(*server, *catalog);
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["serverId"] = server_id;
  answer["catalog"] = catalog_json(*catalog);
  co_return answer;
}

// Counts on the failed server's own window. mcp_execute_tool does this before restart_server,
// which copies the window with the new count in it.
asio::awaitable<os::Result<void>> take_restart(std::shared_ptr<McpServerProcess> failed) {
  auto window = co_await failed->restart_window.lock();
  co_return count_restart(*window, Clock::now(), failed->config.server_id);
}

// Spawns, greets and lists a replacement of `failed`, and registers it, all under the id's lock.
// A replacement whose listing fails is ended: nobody could reach it.
asio::awaitable<os::Result<std::shared_ptr<McpServerProcess>>> restart_server(
    std::shared_ptr<McpRuntimeState> state, std::shared_ptr<McpServerProcess> failed) {
  const std::string server_id = failed->config.server_id;
  auto lock = start_lock(*state, server_id);
  auto held = co_await lock->lock();
  // The failed server may still be registered and its child not yet reaped; this does both jobs.
  // If the spawn or the listing below fails, the id is left without a server and later calls
  // answer that it is not registered.
  co_await stop_mcp_server(*state, server_id);
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto spawned = spawn_mcp_server(failed->config, executor);
  if (!spawned.has_value()) co_return spawned.error();
  std::shared_ptr<McpServerProcess> replacement = *spawned;
  {
    // A new process starts with a count of zero, so the old window is carried over. Otherwise a
    // server that dies on every call would never reach the limit.
    auto from = co_await failed->restart_window.lock();
    auto to = co_await replacement->restart_window.lock();
    *to = *from;
  }
  (void)co_await mcp_initialize(replacement);
  auto catalog = co_await mcp_list_catalog(replacement);
  if (!catalog.has_value()) {
    co_await terminate_mcp_server(replacement);
    co_return catalog.error();
  }
  co_await store_catalog(replacement, std::move(catalog).value());
  co_await register_server(*state, server_id, replacement);
  co_return replacement;
}

// Hands out a shared pointer and releases the map lock on return. A call can thus wait for its
// reply while other commands use the map, and the process object outlives its removal from it.
asio::awaitable<std::shared_ptr<McpServerProcess>> find_server(McpRuntimeState& state,
                                                               std::string server_id) {
  auto servers = co_await state.servers.lock();
  auto found = servers->find(server_id);
  co_return found == servers->end() ? nullptr : found->second;
}

// Measures the result as compact JSON in bytes, not characters: exactly 1,048,576 bytes pass and
// one more is refused. dump() throws on strings that are not valid UTF-8, and the catch turns that
// into an error answer.
os::Result<json> capped_result(json result) {
  std::string text;
  try {
    text = result.dump();
  } catch (const json::exception& e) {
    return os::Error::internal(fmt::format(fmt::runtime(kSerializeFailed), e.what()));
  }
  if (text.size() > kMaxOutputBytes) {
    return os::Error::invalid(fmt::format(fmt::runtime(kOutputTooLarge), text.size()));
  }
  return result;
}

// Forwards one tool call and passes the server's result or error on, with at most one restart on
// the way.
asio::awaitable<CommandResult> mcp_execute_tool(Call call) {
  auto state = call.state<McpRuntimeState>();
  if (!state.has_value()) co_return state.error();
  auto server_id = call.arg<std::string>("serverId");
  if (!server_id.has_value()) co_return server_id.error();
  auto tool_name = call.arg<std::string>("toolName");
  if (!tool_name.has_value()) co_return tool_name.error();
  auto args = call.arg<json>("args");
  if (!args.has_value()) co_return args.error();
  auto server = co_await find_server(**state, *server_id);
  if (server == nullptr) {
    co_return os::Error::not_found(fmt::format(fmt::runtime(kNotRegistered), *server_id));
  }
  const json params = {{"name", *tool_name}, {"arguments", *args}};
  const std::string method = "tools/call";
  auto result = co_await mcp_request(server, method, params, kToolCallLimit);
  // Only a server whose process is gone is restarted; its own error replies are passed on.
  if (!result.has_value() && is_server_gone(result.error())) {
    if (auto counted = co_await take_restart(server); !counted.has_value()) {
      co_return counted.error();
    }
    auto replacement = co_await restart_server(*state, server);
    if (!replacement.has_value()) co_return replacement.error();
    // The second outcome is final: if the replacement dies as well, its error is answered, and the
    // next restart has to come from a new call.
    result = co_await mcp_request(*replacement, method, params, kToolCallLimit);
  }
  if (!result.has_value()) co_return result.error();
  co_return capped_result(std::move(result).value());
}

asio::awaitable<CommandResult> mcp_stop_server(Call call) {
  auto state = call.state<McpRuntimeState>();
  if (!state.has_value()) co_return state.error();
  auto server_id = call.arg<std::string>("serverId");
  if (!server_id.has_value()) co_return server_id.error();
  // An id that is not registered makes this return at once, so stopping a server twice answers
  // null both times.
  co_await stop_mcp_server(**state, std::move(server_id).value());
  co_return nullptr;
}

}  // namespace

os::Result<void> count_restart(McpRestartWindow& window, Clock::time_point now,
                               std::string_view server_id) {
  // Say a window starts at 0 s and restarts come at 10, 20 and 30 s. The count is then 3 and a
  // fourth at 599 s is refused. At 600 s the window starts again and that restart becomes its
  // first.
  if (now - window.window_start >= kRestartWindow) {
    window.window_start = now;
    window.restart_count = 0;
  }
  if (window.restart_count >= kMaxRestarts) {
    return os::Error::invalid(fmt::format(fmt::runtime(kRestartLimit), server_id, kMaxRestarts));
  }
  ++window.restart_count;
  return {};
}

asio::awaitable<void> stop_all_mcp_servers(McpRuntimeState& state) {
  McpRuntimeState::ServerMap taken;
  {
    auto servers = co_await state.servers.lock();
    // The map is emptied in one step under the lock, and the servers are ended after it is
    // released, so the lock is not held while processes are waited for.
    taken.swap(*servers);
  }
  for (auto& [id, server] : taken) co_await terminate_mcp_server(server);
}

void register_mcp_commands(Router& router) {
  router.add_task("mcp_start_server", &mcp_start_server);
  router.add_task("mcp_execute_tool", &mcp_execute_tool);
  router.add_task("mcp_stop_server", &mcp_stop_server);
}

}  // namespace kestrovale::app::commands::mcp
