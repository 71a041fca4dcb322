// What a running application offers its plug-ins once it exists: events to the pages, its windows
// and its main thread. The GTK window shell and the headless core implement it.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "os/result.h"

namespace kestrovale::shell {

class PluginHost {
 public:
  virtual ~PluginHost() = default;

  // Sends `event` with `payload` to the listeners of every page. Main thread only.
  virtual void emit_to_pages(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // Shows the window `label`, or gives it the input focus. NotFound when no window has that
  // label. Main thread only.
  virtual os::Result<void> show_window(std::string_view label) = 0;
  virtual os::Result<void> focus_window(std::string_view label) = 0;

  // Queues `fn` for the main thread. Any thread; never runs `fn` inline.
  virtual void post_to_main(std::function<void()> fn) = 0;
};

}  // namespace kestrovale::shell
