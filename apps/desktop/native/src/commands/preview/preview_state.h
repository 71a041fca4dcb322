// The managed state of the preview tunnels and the port scan, registered empty at start-up. It
// names itself as the registry reports it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "shell/runtime/async_lock.h"

namespace kestrovale::app::commands {

namespace preview {
struct PreviewTunnelEntry;
struct PendingTunnelStart;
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
  // The starts under way by local port, so that a second start for a port waits for the first
  // one's outcome instead of launching a second tool. Looked up and claimed only while `tunnels`
  // is held; the plain mutex is held for one lookup, insertion or removal, never across a wait.
  struct Starts {
    std::mutex mutex;
    std::unordered_map<std::uint16_t, std::shared_ptr<PendingTunnelStart>> by_port;
  };
  std::shared_ptr<Starts> starts = std::make_shared<Starts>();
};
}  // namespace preview

}  // namespace kestrovale::app::commands
