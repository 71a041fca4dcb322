// The shell's own commands that pages use: event subscription and emission, path resolution and
// joining, the window's focus state, and the application's identity. Main thread only.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "shell/app_context.h"
#include "shell/command_dispatcher.h"
#include "shell/event_hub.h"
#include "shell/window_host.h"

namespace kestrovale::shell {

class CoreCommands {
 public:
  CoreCommands(const AppContext& context, EventHub& hub, WindowHost& host);

  // Adds the "event", "path", "window" and "app" namespaces.
  void register_with(CommandDispatcher& dispatcher);

  // Delivers `event` to its listeners (of one webview when `only_label` is given).
  void emit(std::string_view event, const nlohmann::ordered_json& payload,
            std::optional<std::string_view> only_label = std::nullopt);

  bool handle_event(ShellCall& call);
  bool handle_path(ShellCall& call);
  bool handle_window(ShellCall& call);
  bool handle_app(ShellCall& call);

 private:
  const AppContext& context_;
  EventHub& hub_;
  WindowHost& host_;
};

}  // namespace kestrovale::shell
