// Routes a page's call: "plugin:NAMESPACE|COMMAND" to the shell's own or a plug-in's handler once
// the command authority admits it for the calling window, anything else to the program's invoke
// handler. Runs on the main thread; every call's responder is settled, now or later.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/invocation.h"
#include "shell/page_bridge.h"

namespace kestrovale::shell {

namespace acl {
class Authority;
}

// A call of a shell or plug-in command.
struct ShellCall {
  std::string window_label;
  std::string command;  // without the namespace
  nlohmann::ordered_json args;
  std::shared_ptr<Responder> responder;
  std::shared_ptr<ChannelSink> channels;
};

class CommandDispatcher {
 public:
  // Answers false when the namespace has no such command; true when it took the call.
  using NamespaceHandler = std::function<bool(ShellCall& call)>;

  void add_namespace(std::string name, NamespaceHandler handler);
  void set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }
  // Without an authority no shell or plug-in command is admitted.
  void set_authority(std::shared_ptr<const acl::Authority> authority) {
    authority_ = std::move(authority);
  }

  void dispatch(std::string window_label, BridgeCall call, std::shared_ptr<Responder> responder,
                std::shared_ptr<ChannelSink> channels);

 private:
  void dispatch_plugin(std::string window_label, BridgeCall call,
                       std::shared_ptr<Responder> responder, std::shared_ptr<ChannelSink> channels);

  std::map<std::string, NamespaceHandler, std::less<>> namespaces_;
  InvokeHandler invoke_handler_;
  std::shared_ptr<const acl::Authority> authority_;
};

}  // namespace kestrovale::shell
