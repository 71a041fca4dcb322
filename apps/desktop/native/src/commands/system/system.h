// The system commands: a desktop notification, the calling window's badge, the user's interface
// language and the platform key of the build.
#pragma once

#include <memory>

namespace kestrovale::shell {
class WindowBadge;
}

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::system {

// Registers system_notify and system_set_badge_count (tasks) and get_os_locale and
// system_target_triple (inline). `badge` is the window backend's badge.
void register_system_commands(Router& router, std::shared_ptr<shell::WindowBadge> badge);

}  // namespace kestrovale::app::commands::system
