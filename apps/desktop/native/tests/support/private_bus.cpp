#include "support/private_bus.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kestrovale::testing {
namespace {

// No service folders: a name nobody owns is refused at once instead of being activated.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "private bus: %s\n", why.c_str());
  std::abort();
}

ChildLines start(std::vector<std::string> argv) {
  auto child = os::launch({.argv = std::move(argv), .capture_stdout = true});
  if (!child.has_value()) give_up("cannot start a program: " + child.error().text);
  return ChildLines(std::move(child).value());
}

}  // namespace

std::optional<std::string> ChildLines::next(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const int fd = child_.stdout_pipe().get();
  while (pending_.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd waiting{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<size_t>(n));
  }
  const size_t end = pending_.find('\n');
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  seen_.push_back(line);
  return line;
}

bool ChildLines::skip_past(const std::string& text, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    auto line = next(left);
    if (!line.has_value()) return false;
    if (line->find(text) != std::string::npos) return true;
  }
}

PrivateBus::PrivateBus() {
  std::string config = kBusConfig;
  config.replace(config.find("@DIR@"), 5, folder_.path().string());
  const auto config_path = folder_.path() / "bus.conf";
  std::ofstream(config_path) << config;
  daemon_.emplace(start(
      {"dbus-daemon", "--config-file=" + config_path.string(), "--nofork", "--print-address=1"}));
  auto address = daemon_->next();
  if (!address.has_value() || address->empty()) give_up("dbus-daemon reported no address");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
}

ChildLines PrivateBus::start_notification_service() {
  ChildLines service = start({"/usr/bin/python3", KESTROVALE_FAKE_NOTIFICATIONS});
  if (!service.skip_past("ready")) give_up("the stand-in notification service did not start");
  return service;
}

ChildLines PrivateBus::start_monitor(const std::string& match_rule) {
  ChildLines monitor = start({"dbus-monitor", "--session", match_rule});
  // dbus-monitor loses its unique name once it has become a monitor.
  if (!monitor.skip_past("member=NameLost")) give_up("dbus-monitor did not start monitoring");
  return monitor;
}

}  // namespace kestrovale::testing
