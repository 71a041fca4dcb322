// The phone preview: an Expo development server per project of the workspace (start, output,
// status, stop, restart, clear cache, reload), the setup check that finds Expo projects and
// probes their tools, and the frameless preview window.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

namespace kestrovale::shell {
class WindowService;
}

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::mobile_preview {

struct MobilePreviewState;

// Registers the nine mobile_preview_ commands (all tasks). `windows` opens and closes the
// preview window.
void register_mobile_preview_commands(Router& router,
                                      std::shared_ptr<shell::WindowService> windows);

// The program's end: takes every session out of `state` and stops its server as
// mobile_preview_stop_expo does (the launcher's whole process group is killed), without events.
boost::asio::awaitable<void> stop_all_expo_sessions(MobilePreviewState& state);

}  // namespace kestrovale::app::commands::mobile_preview
