#include "shell/command_dispatcher.h"

#include <fmt/format.h>

#include "shell/acl/authority.h"

namespace kestrovale::shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kInvalidPluginCommand = "invalid plugin command `{}`";
constexpr std::string_view kPluginNotFound = "plugin {} not found";

}  // namespace

void CommandDispatcher::add_namespace(std::string name, NamespaceHandler handler) {
  namespaces_[std::move(name)] = std::move(handler);
}

void CommandDispatcher::dispatch(std::string window_label, BridgeCall call,
                                 std::shared_ptr<Responder> responder,
                                 std::shared_ptr<ChannelSink> channels) {
  if (call.command.starts_with(kPluginPrefix)) {
    dispatch_plugin(std::move(window_label), std::move(call), std::move(responder),
                    std::move(channels));
    return;
  }
  const std::string command = call.command;
  Invocation invocation{
      .command = std::move(call.command),
      .body = std::move(call.body),
      .window_label = std::move(window_label),
      .responder = responder,
      .channels = std::move(channels),
  };
  if (!invoke_handler_ || !invoke_handler_(std::move(invocation))) {
    responder->reject(command_not_found(command));
  }
}

void CommandDispatcher::dispatch_plugin(std::string window_label, BridgeCall call,
                                        std::shared_ptr<Responder> responder,
                                        std::shared_ptr<ChannelSink> channels) {
  const std::string_view full = call.command;
  // The page bridge passes on only calls of the application's own top-level pages, so every
  // call here comes from a local page; the webview bears its window's label.
  const acl::Caller caller{window_label, window_label, acl::CallOrigin{}};
  if (!authority_ || !authority_->resolve_access(full, caller).has_value()) {
    responder->reject(not_allowed_by_acl(full));
    return;
  }
  const std::string_view rest = full.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) {
    responder->reject(fmt::format(fmt::runtime(kInvalidPluginCommand), full));
    return;
  }
  const std::string_view name = rest.substr(0, bar);
  auto found = namespaces_.find(name);
  if (found == namespaces_.end()) {
    responder->reject(fmt::format(fmt::runtime(kPluginNotFound), name));
    return;
  }
  auto* payload = std::get_if<nlohmann::ordered_json>(&call.body);
  ShellCall shell_call{
      .window_label = std::move(window_label),
      .command = std::string(rest.substr(bar + 1)),
      .args = payload != nullptr ? std::move(*payload) : nlohmann::ordered_json::object(),
      .responder = responder,
      .channels = std::move(channels),
  };
  if (!found->second(shell_call)) {
    responder->reject(command_not_found(shell_call.command));
  }
}

}  // namespace kestrovale::shell
