// The headless backend: the whole native core without windows. It serves the developer and test
// tool that runs single commands, and stands in for the window shell where no display is wanted.
// Application events and channel messages are written as JSON lines to a report descriptor.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_builder.h"
#include "shell/command_dispatcher.h"
#include "shell/plugin_host.h"

namespace kestrovale::shell::headless {

class LineWriter;
class HeadlessBadge;

class HeadlessApp : public App, public PluginHost {
 public:
  // Shell and plug-in commands are admitted by `authority`, as for the window "main".
  HeadlessApp(InvokeHandler handler, std::vector<std::unique_ptr<Plugin>> plugins,
              std::shared_ptr<LineWriter> report,
              std::shared_ptr<const acl::Authority> authority = nullptr);
  ~HeadlessApp() override;

  // Waits for SIGINT or SIGTERM, then answers 0.
  int run() override;

  // Calls `command` as the window "main" would and blocks until the call is settled: true and the
  // answer, or false and the rejection (a JSON string). Not from a run-time worker.
  // Plug-in commands ("plugin:NAME|command") reach the plug-ins, everything else the handler.
  // An answer written as text keeps its key order.
  std::pair<bool, nlohmann::ordered_json> invoke(std::string command, InvokeBody body);

  // Events are report lines; there are no windows; the "main thread" is a strand of the run time.
  void emit_to_pages(std::string_view event, const nlohmann::ordered_json& payload) override;
  os::Result<void> show_window(std::string_view label) override;
  os::Result<void> focus_window(std::string_view label) override;
  void post_to_main(std::function<void()> fn) override;

 private:
  struct Strand;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::shared_ptr<LineWriter> report_;
  CommandDispatcher dispatcher_;
  std::unique_ptr<Strand> strand_;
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
