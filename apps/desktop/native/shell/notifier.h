// Desktop notifications without the toolkit. The window shell supplies the implementation.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "os/result.h"

namespace kestrovale::shell {

struct Notification {
  std::string app_name;  // how the notification server names the sender
  std::string title;
  std::string body = {};
  std::string icon = {};  // an icon name or file path; empty: none
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Any thread; returns at once. `done` runs once, on some thread, when the notification server
  // has taken the notification or refused it.
  virtual void notify(Notification notification, std::function<void(os::Result<void>)> done) = 0;
};

// For a program without a notification service: every notification fails with "no notification
// service".
std::shared_ptr<Notifier> no_notifier();

// The session's notification service (org.freedesktop.Notifications on the session bus), called
// on the blocking pool: the bus call may wait for the service. It needs no display.
std::shared_ptr<Notifier> desktop_notifier();

}  // namespace kestrovale::shell
