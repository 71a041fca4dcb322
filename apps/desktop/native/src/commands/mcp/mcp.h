// The MCP commands: mcp_start_server launches a server under the launch policy (safe id,
// allowlisted executable, approval, allowlisted environment keys) and answers its catalog;
// mcp_execute_tool calls one of its tools, restarting a server whose process died (at most 3
// restarts in 10 minutes) and refusing results over 1 MiB; mcp_stop_server ends it.
#pragma once

#include <chrono>
#include <string_view>

#include "os/result.h"
#include "src/commands/mcp/mcp_client.h"

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::mcp {

// Registers mcp_start_server, mcp_execute_tool and mcp_stop_server. They keep the servers in the
// managed McpRuntimeState.
void register_mcp_commands(Router& router);

// The program's end: takes every registered server out of `state` and ends it as mcp_stop_server
// does (its waiting requests fail, its process is killed and reaped).
asio::awaitable<void> stop_all_mcp_servers(McpRuntimeState& state);

// Counts one restart of `server_id` at `now` in `window`: a window 600 s old or older starts
// again at `now`. Invalid with "MCP server '<id>' exceeded 3 restarts in 10-minute window" when
// the window already holds 3; the window is then unchanged.
os::Result<void> count_restart(McpRestartWindow& window, Clock::time_point now,
                               std::string_view server_id);

}  // namespace kestrovale::app::commands::mcp
