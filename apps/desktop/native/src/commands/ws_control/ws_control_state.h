// The managed state of the gateway WebSocket client, registered empty at start-up. It names itself
// as the registry reports it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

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

}  // namespace kestrovale::app::commands
