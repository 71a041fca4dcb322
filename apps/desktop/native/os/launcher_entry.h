// The desktop launcher's entry of the program: its count badge, published with the launcher-entry
// signal (interface com.canonical.Unity.LauncherEntry, signal "Update") on the session bus, which
// docks and task bars of several desktops listen to.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "os/result.h"

namespace kestrovale::os {

// Shows `count` on the launcher entry of the desktop file `desktop_id` (for example
// "com.kestrovale.desktop.desktop"), or removes the count when nullopt. The signal is broadcast
// and flushed before this returns; whether anything listens is not known. Blocks on the session
// bus: not on an event-loop worker. Any thread. Io with the bus's text when there is no session
// bus.
Result<void> publish_launcher_count(std::string_view desktop_id, std::optional<std::int64_t> count);

}  // namespace kestrovale::os
