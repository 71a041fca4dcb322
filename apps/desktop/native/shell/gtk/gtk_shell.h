// The window shell on GTK 3 and WebKitGTK: windows and their webviews by label, the app's URL
// scheme, the page bridge, events and channels.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/app_builder.h"

namespace kestrovale::shell::gtk {

class GtkDialogs;

struct WindowOptions {
  std::string label;
  std::string url;  // an app path such as "index.html" or "mobile-preview?x=1"
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  int max_width = 0;  // 0: no limit
  int max_height = 0;
  bool decorations = true;
  bool center = true;
  bool resizable = true;
  bool focus = true;
  bool visible = true;
};

struct ShellOptions {
  // Lets WebKitWebDriver drive the main webview (command-line flag of the program).
  bool automation = false;
  // Compiled-in test commands (namespace "test"); never in release builds.
  bool test_hooks = false;
  // With test_hooks: the same test commands as JSON lines on standard input.
  bool test_control = false;
  std::vector<WindowOptions> startup_windows;
};

class GtkShellBuilder : public AppBuilder {
 public:
  explicit GtkShellBuilder(ShellOptions options);
  ~GtkShellBuilder() override;

  std::shared_ptr<EventEmitter> events() override;
  std::shared_ptr<DialogService> dialogs() override;
  // Applied on the main thread: the launcher entry plus the window's urgency hint.
  std::shared_ptr<WindowBadge> window_badge() override;
  std::shared_ptr<WindowService> windows() override;

 protected:
  os::Result<std::unique_ptr<App>> create_app(
      const AppContext& context, InvokeHandler handler,
      std::vector<std::unique_ptr<Plugin>> plugins) override;

 private:
  class ForwardingEmitter;
  class ForwardingBadge;
  class ForwardingWindows;
  ShellOptions options_;
  std::string invoke_key_;
  std::shared_ptr<ForwardingEmitter> events_;
  std::shared_ptr<GtkDialogs> dialogs_;
  std::shared_ptr<ForwardingBadge> badge_;
  std::shared_ptr<ForwardingWindows> windows_;
};

}  // namespace kestrovale::shell::gtk
