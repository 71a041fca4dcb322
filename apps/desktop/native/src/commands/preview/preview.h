// The preview commands: the scan of the local development servers, and the public tunnels of the
// tunnel tool for a scanned port, started only on the user's local approval.
#pragma once

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::preview {

// Registers preview_scan_ports, preview_start_tunnel, preview_stop_tunnel and
// preview_stop_all_tunnels. They keep their state in the managed PreviewTunnelState.
void register_preview_commands(Router& router);

}  // namespace kestrovale::app::commands::preview
