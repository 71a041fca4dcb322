// The phone preview: an Expo development server per project of the workspace (start, output,
// status, stop, restart, clear cache, reload), the setup check that finds Expo projects and
// probes their tools, and the frameless preview window.
#pragma once

#include <memory>

namespace kestrovale::shell {
class WindowService;
}

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::mobile_preview {

// Registers the nine mobile_preview_ commands (all tasks). `windows` opens and closes the
// preview window.
void register_mobile_preview_commands(Router& router,
                                      std::shared_ptr<shell::WindowService> windows);

}  // namespace kestrovale::app::commands::mobile_preview
