// A session bus of the test's own: a dbus-daemon with no activatable services, named in this
// process's DBUS_SESSION_BUS_ADDRESS, plus the programs tests run on it (a stand-in notification
// service, dbus-monitor). GLib and libnotify keep the first bus they connect to for the life of
// the process, so a test that uses this must be the only one in its process (ctest runs each test
// on its own).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "os/launcher.h"
#include "support/temp_dir.h"

namespace kestrovale::testing {

// The lines a child writes on its captured standard output.
class ChildLines {
 public:
  explicit ChildLines(os::Child child) : child_(std::move(child)) {}

  // The next line, without its line feed; nullopt when none arrives within `wait` or the child
  // closed its output.
  std::optional<std::string> next(std::chrono::milliseconds wait = std::chrono::seconds(30));
  // Reads lines until one contains `text`; false when none does within `wait`.
  bool skip_past(const std::string& text,
                 std::chrono::milliseconds wait = std::chrono::seconds(30));
  // Every line read so far.
  const std::vector<std::string>& seen() const { return seen_; }

 private:
  os::Child child_;
  std::string pending_;
  std::vector<std::string> seen_;
};

class PrivateBus {
 public:
  // Starts the bus and points DBUS_SESSION_BUS_ADDRESS at it; aborts when it cannot.
  PrivateBus();

  // The stand-in notification service (tests/fixtures/fake-notifications.py), once it owns its
  // name; its lines are the Notify calls it received, as JSON.
  ChildLines start_notification_service();
  // dbus-monitor with `match_rule`, once it monitors; its lines are dbus-monitor's output.
  ChildLines start_monitor(const std::string& match_rule);

 private:
  TempDir folder_;
  std::optional<ChildLines> daemon_;
};

}  // namespace kestrovale::testing
