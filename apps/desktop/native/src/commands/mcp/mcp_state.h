// The managed state of the MCP servers, registered empty at start-up. It names itself as the
// registry reports it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/runtime/async_lock.h"

namespace kestrovale::app::commands {

namespace mcp {
struct McpServerProcess;
struct McpRuntimeState {
  static constexpr std::string_view kTypeName =
      "kestrovale_desktop::commands::mcp::McpRuntimeState";
  using ServerMap = std::map<std::string, std::shared_ptr<McpServerProcess>>;
  // Running servers by server id.
  shell::runtime::AsyncMutex<ServerMap> servers;
  // One lock per server id, serialising the starts and restarts of that id so that two of them
  // cannot both spawn. Entries are kept: there are as few as ids ever used.
  std::mutex start_locks_mutex;
  std::map<std::string, std::shared_ptr<shell::runtime::AsyncMutex<int>>> start_locks;
};
}  // namespace mcp

}  // namespace kestrovale::app::commands
