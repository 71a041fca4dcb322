// A shell plug-in: a named unit initialised, in registration order, while the application is
// built. Its name is the namespace its page-callable commands carry ("plugin:NAME|command").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os/result.h"
#include "shell/app_context.h"

namespace kestrovale::shell {

class CommandDispatcher;
class PluginHost;

class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string_view name() const = 0;

  // Called once on the main thread while the application is built. A failure makes the build
  // fail with "failed to initialize plugin `NAME`: " followed by the error's text.
  virtual os::Result<void> initialize(const AppContext& context) = 0;

  // Scripts run in every top-level page of the app's own origin before the page's own scripts,
  // after the page bridge, in plug-in registration order.
  virtual std::vector<std::string> page_scripts() const { return {}; }

  // Adds the plug-in's page-callable commands. Called once, on the main thread, when the
  // application is created (after initialize).
  virtual void register_commands(CommandDispatcher& /*dispatcher*/) {}

  // Called once, on the main thread, when the application exists and before its event loop
  // runs; `host` outlives the plug-in.
  virtual void attach(PluginHost& /*host*/) {}
};

}  // namespace kestrovale::shell
