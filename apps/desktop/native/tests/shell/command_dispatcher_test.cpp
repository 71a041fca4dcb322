#include "shell/command_dispatcher.h"

#include <gtest/gtest.h>

#include "shell/event_hub.h"

namespace kestrovale::shell {
namespace {

using nlohmann::json;

struct Settled {
  bool ok = false;
  json value;
};

std::shared_ptr<Responder> recorder(Settled& out) {
  return std::make_shared<Responder>([&out](bool ok, json value) {
    out.ok = ok;
    out.value = std::move(value);
  });
}

TEST(CommandDispatcherTest, RoutesPluginCommandsAndRefusesWhatNobodyTakes) {
  CommandDispatcher dispatcher;
  dispatcher.add_namespace("dialog", [](ShellCall& call) {
    if (call.command != "message") return false;
    call.responder->resolve(call.window_label + ":" + call.args.value("text", ""));
    return true;
  });
  dispatcher.set_invoke_handler([](Invocation&& call) {
    if (call.command != "get_os_locale") return false;
    call.responder->resolve("en");
    return true;
  });
  struct Case {
    const char* command;
    bool ok;
    json want;
  };
  const Case cases[] = {
      {"plugin:dialog|message", true, "main:hi"},
      {"plugin:dialog", false, "invalid plugin command `plugin:dialog`"},
      {"plugin:nope|x", false, "plugin nope not found"},
      {"plugin:dialog|open", false, "Command plugin:dialog|open not found"},
      {"get_os_locale", true, "en"},
      {"no_such_command", false, "Command no_such_command not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Settled settled;
    dispatcher.dispatch("main", BridgeCall{c.command, json{{"text", "hi"}}}, recorder(settled),
                        nullptr);
    EXPECT_EQ(settled.ok, c.ok);
    EXPECT_EQ(settled.value, c.want);
  }
}

TEST(EventHubTest, DeliversToListenersOfTheEventInOrderAndForgetsReloadedPages) {
  EventHub hub;
  ASSERT_TRUE(hub.listen("main", "tool-chunk", 7).has_value());
  ASSERT_TRUE(hub.listen("mobile-preview", "tool-chunk", 9).has_value());
  ASSERT_TRUE(hub.listen("main", "other", 8).has_value());
  EXPECT_FALSE(hub.listen("main", "bad name!", 1).has_value());

  auto all = hub.deliveries("tool-chunk", json{{"n", 1}});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].webview_label, "main");
  EXPECT_EQ(
      all[0].script,
      R"(window.__KESTROVALE__&&window.__KESTROVALE__.runCallback(7,{"event":"tool-chunk","id":7,"payload":{"n":1}});)");
  EXPECT_EQ(all[1].webview_label, "mobile-preview");
  EXPECT_EQ(hub.deliveries("tool-chunk", nullptr, "mobile-preview").size(), 1u);

  hub.unlisten("main", "tool-chunk", 7);
  hub.forget_webview("mobile-preview");
  EXPECT_TRUE(hub.deliveries("tool-chunk", nullptr).empty());
  EXPECT_EQ(hub.deliveries("other", nullptr).size(), 1u);
}

}  // namespace
}  // namespace kestrovale::shell
