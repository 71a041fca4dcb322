// The WebSocket commands: ws_connect starts a gateway client for one connection (replacing any
// running one), ws_send queues one outgoing text for it, ws_disconnect stops it. They move opaque
// texts and signals between the page and the client task; the protocol lives in the page.
#pragma once

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::ws_control {

// Registers ws_connect, ws_send and ws_disconnect. They keep the client in the managed
// WsClientState.
void register_ws_control_commands(Router& router);

}  // namespace kestrovale::app::commands::ws_control
