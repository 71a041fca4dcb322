// Desktop notifications through the session's notification service (org.freedesktop.Notifications
// on the session bus), by way of libnotify.
#pragma once

#include <string>
#include <string_view>

#include "os/result.h"

namespace kestrovale::os {

// Shows one notification with `title` as its heading and `body` as its text, listed under
// `app_name`, with `icon` (an icon name or file path; empty: none); every other property keeps the
// service's default. Blocks on the session bus: not on
// an event-loop worker. Any thread; calls are serialised. Io with the bus's or the service's
// text when there is no session bus or no notification service, or the service refuses.
Result<void> show_notification(std::string_view app_name, const std::string& title,
                               const std::string& body, const std::string& icon = {});

}  // namespace kestrovale::os
