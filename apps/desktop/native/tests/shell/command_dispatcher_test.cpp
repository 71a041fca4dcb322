/*
 * Follows calls from a page through the dispatcher to their answers, then events from the hub to
 * their listeners. A name starting with "plugin:" is held against the authority before its
 * namespace is looked up, while other names go to the invoke handler. The hub is tested on its
 * own, by reading the scripts it prepares for the pages.
 */
#include "shell/command_dispatcher.h"

#include <gtest/gtest.h>

#include "shell/acl/authority.h"
#include "shell/event_hub.h"

namespace kestrovale::shell {
namespace {

using json = nlohmann::ordered_json;

// The initial state is a failure with a null value, so a call that was never answered does not
// pass for a refusal with its message.
struct Settled {
  bool ok = false;
  json value;
};

// The callback writes through a reference, so the Settled must outlive the responder.
std::shared_ptr<Responder> recorder(Settled& out) {
  return std::make_shared<Responder>([&out](bool ok, json value) {
    out.ok = ok;
    out.value = std::move(value);
  });
}

// Grants "main" the dialog's message and open, and a command of a namespace nobody registered.
std::shared_ptr<const acl::Authority> sample_authority() {
  acl::AuthorityTables tables;
  // The three grants lead to three outcomes: a handler that answers, a handler that declines the
  // command and a namespace that does not exist.
  for (const char* key : {"plugin:dialog|message", "plugin:dialog|open", "plugin:nope|x"}) {
    acl::GrantEntry entry;
    entry.windows.emplace_back("main");
    tables.grants[key] = {entry};
  }
  return std::make_shared<const acl::Authority>(std::move(tables));
}

TEST(CommandDispatcherTest, AdmitsGrantedCallsAndRefusesTheRestBeforeAnyLookup) {
  CommandDispatcher dispatcher;
  dispatcher.set_authority(sample_authority());
  // The "fs" handler would take read_file: the refusal has to come before the lookup.
  for (const char* name : {"dialog", "fs"}) {
    // Returning false means the command is unknown here, and the dispatcher then answers "Command
    // open not found" itself. The responder is left untouched in that case.
    dispatcher.add_namespace(name, [](ShellCall& call) {
      if (call.command != "message" && call.command != "read_file") return false;
      call.responder->resolve(call.window_label + ":" + call.args.value("text", ""));
      return true;
    });
  }
  // Commands without the prefix need no grant: the window "other" has none and still gets its
  // answer.
  dispatcher.set_invoke_handler([](Invocation&& call) {
    if (call.command != "get_os_locale") return false;
    call.responder->resolve(call.window_label);
    return true;
  });
  struct Case {
    const char* window;
    const char* command;
    bool ok;
    json want;
  };
  // "plugin:dialog" has no command part and is refused like any ungranted name. Refusals quote the
  // full name, whereas the not-found messages use the short one.
  const Case cases[] = {
      {"main", "plugin:dialog|message", true, "main:hi"},
      {"other", "plugin:dialog|message", false, "Command plugin:dialog|message not allowed by ACL"},
      {"main", "plugin:fs|read_file", false, "Command plugin:fs|read_file not allowed by ACL"},
      {"main", "plugin:dialog", false, "Command plugin:dialog not allowed by ACL"},
      {"main", "plugin:nope|x", false, "plugin nope not found"},
      {"main", "plugin:dialog|open", false, "Command open not found"},
      {"other", "get_os_locale", true, "other"},
      {"main", "no_such_command", false, "Command no_such_command not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.command);
    Settled settled;
    dispatcher.dispatch(c.window, BridgeCall{c.command, json{{"text", "hi"}}}, recorder(settled),
                        nullptr);
    EXPECT_EQ(settled.ok, c.ok);
    EXPECT_EQ(settled.value, c.want);
  }
}

TEST(CommandDispatcherTest, WithoutAnAuthorityAdmitsNoShellCommand) {
  CommandDispatcher dispatcher;
  bool reached = false;
  // The assignment doubles as the return value, so a call that got through would both leave a
  // trace and count as handled.
  dispatcher.add_namespace("event", [&reached](ShellCall&) { return reached = true; });
  Settled settled;
  dispatcher.dispatch("main", BridgeCall{"plugin:event|listen", json::object()}, recorder(settled),
                      nullptr);
  EXPECT_FALSE(reached);
  EXPECT_EQ(settled.value, "Command plugin:event|listen not allowed by ACL");
}

TEST(EventHubTest, DeliversToListenersOfTheEventInOrderAndForgetsReloadedPages) {
  EventHub hub;
  // The number is the page's callback id, which comes back in the script as the argument of
  // runCallback and as the event's "id".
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
  // The third argument narrows the delivery to one webview.
  EXPECT_EQ(hub.deliveries("tool-chunk", nullptr, "mobile-preview").size(), 1u);

  // unlisten takes away a single registration and forget_webview those of a page. The listener of
  // "main" for "other" must survive both.
  hub.unlisten("main", "tool-chunk", 7);
  hub.forget_webview("mobile-preview");
  EXPECT_TRUE(hub.deliveries("tool-chunk", nullptr).empty());
  EXPECT_EQ(hub.deliveries("other", nullptr).size(), 1u);
}

}  // namespace
}  // namespace kestrovale::shell
