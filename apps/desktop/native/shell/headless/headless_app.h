// The headless backend: the whole native core without windows. It serves the developer and test
// tool that runs single commands, and stands in for the window shell where no display is wanted.
// Application events and channel messages are written as JSON lines to a report descriptor.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_builder.h"

namespace kestrovale::shell::headless {

class LineWriter;
class HeadlessBadge;

class HeadlessApp : public App {
 public:
  HeadlessApp(InvokeHandler handler, std::vector<std::unique_ptr<Plugin>> plugins,
              std::shared_ptr<LineWriter> report);

  // Waits for SIGINT or SIGTERM, then answers 0.
  int run() override;

  // Calls `command` as the window "main" would and blocks until the call is settled: true and the
  // answer, or false and the rejection (a JSON string). Not from a run-time worker.
  std::pair<bool, nlohmann::json> invoke(std::string command, InvokeBody body);

 private:
  InvokeHandler handler_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::shared_ptr<LineWriter> report_;
};

class HeadlessBuilder : public AppBuilder {
 public:
  // Events and channel messages go to `report_fd` (standard error by default).
  explicit HeadlessBuilder(int report_fd = 2);

  std::shared_ptr<EventEmitter> events() override { return events_; }
  // Publishes the launcher entry on the session bus; there is no window for an urgency hint.
  std::shared_ptr<WindowBadge> window_badge() override;

 protected:
  os::Result<std::unique_ptr<App>> create_app(
      const AppContext& context, InvokeHandler handler,
      std::vector<std::unique_ptr<Plugin>> plugins) override;

 private:
  std::shared_ptr<LineWriter> report_;
  std::shared_ptr<EventEmitter> events_;
  std::shared_ptr<HeadlessBadge> badge_;
};

}  // namespace kestrovale::shell::headless
