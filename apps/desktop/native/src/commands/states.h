// The five managed state records, registered empty at start-up and owned by their command
// families. Each names itself as the registry reports it. Their element types belong to the
// families that fill them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "shell/runtime/async_lock.h"

namespace kestrovale::app::ws_client {
class WsClient;
}

namespace kestrovale::app::commands {

namespace ws_control {
struct WsClientSlot {
  // Raised by every connect and disconnect, so that a connect can tell that a newer request ran
  // while it was setting up.
  std::uint64_t generation = 0;
  // The latest client; empty before the first connect and after a disconnect. Its task may have
  // ended on its own.
  std::shared_ptr<ws_client::WsClient> client;
};
// The gateway WebSocket client. Sending takes the read side; connecting and disconnecting take
// the write side.
struct WsClientState {
  static constexpr std::string_view kTypeName =
      "kestrovale_desktop::commands::ws_control::WsClientState";
  std::shared_ptr<shell::runtime::AsyncRwLock<WsClientSlot>> slot =
      std::make_shared<shell::runtime::AsyncRwLock<WsClientSlot>>();
};
}  // namespace ws_control

namespace preview {
struct PreviewTunnelEntry;
struct PreviewTunnelState {
  static constexpr std::string_view kTypeName =
      "kestrovale_desktop::commands::preview::PreviewTunnelState";
  using TunnelMap = std::unordered_map<std::uint16_t, std::shared_ptr<PreviewTunnelEntry>>;
  using PortSet = std::unordered_set<std::uint16_t>;
  // Running tunnels by local port.
  std::shared_ptr<shell::runtime::AsyncMutex<TunnelMap>> tunnels =
      std::make_shared<shell::runtime::AsyncMutex<TunnelMap>>();
  // The ports listed by the latest scan: the only ports a tunnel may be opened for.
  std::shared_ptr<shell::runtime::AsyncMutex<PortSet>> scanned_ports =
      std::make_shared<shell::runtime::AsyncMutex<PortSet>>();
};
}  // namespace preview

namespace mobile_preview {
struct MobilePreviewSession;
struct SessionMap {
  // Running sessions by canonical project root.
  std::map<std::string, std::shared_ptr<MobilePreviewSession>> by_root;
  // Projects whose start has passed its presence check and not yet stored its session, so that
  // two overlapping starts of one project never both spawn a server.
  std::set<std::string> starting;
};
struct MobilePreviewState {
  static constexpr std::string_view kTypeName =
      "kestrovale_desktop::commands::mobile_preview::MobilePreviewState";
  std::shared_ptr<shell::runtime::AsyncMutex<SessionMap>> sessions =
      std::make_shared<shell::runtime::AsyncMutex<SessionMap>>();
};
}  // namespace mobile_preview

namespace browser {
struct BrowserSession;
struct BrowserRuntimeState {
  static constexpr std::string_view kTypeName =
      "kestrovale_desktop::commands::browser::BrowserRuntimeState";
  // Sessions by session id, behind a plain mutex: never held across a suspension.
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<BrowserSession>> sessions;
  // Set when an exception left a section that held `mutex`; the map may then be half-changed,
  // so every later lock is refused.
  bool poisoned = false;
};
}  // namespace browser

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
