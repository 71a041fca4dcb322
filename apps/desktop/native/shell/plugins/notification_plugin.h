// The notification plug-in ("notification"): desktop notifications for the pages through the
// window shell's notifier, and the page script that backs window.Notification with it. Showing
// notifications needs no permission on this platform, so asking for it always answers "granted".
#pragma once

#include <memory>

#include "shell/notifier.h"
#include "shell/plugin.h"

namespace kestrovale::shell {

std::unique_ptr<Plugin> make_notification_plugin(std::shared_ptr<Notifier> notifier);

}  // namespace kestrovale::shell
