// Desktop notifications through libnotify (the freedesktop notification service on D-Bus).
#pragma once

#include "shell/notifier.h"

namespace kestrovale::shell::gtk {

// Talks to the notification server on the blocking pool: the D-Bus call may wait for the server.
class LibnotifyNotifier final : public Notifier {
 public:
  void notify(Notification notification, std::function<void(os::Result<void>)> done) override;
};

}  // namespace kestrovale::shell::gtk
