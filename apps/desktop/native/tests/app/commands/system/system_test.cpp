/*
 * Sends the system commands through a router and checks their effect from outside: the answer, the
 * captured log, and the lines printed by child processes that listen on a private session bus.
 * Order matters in the tests. The bus comes up before the service or monitor that joins it, and
 * listeners and log capture start before the call they observe, because a D-Bus signal is not kept
 * for those who join later. next_update() turns the monitor's printed lines back into a value that
 * can be compared.
 */
#include "src/commands/system/system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "shell/runtime/runtime.h"
#include "shell/window_badge.h"
#include "src/command_router.h"
#include "support/captured_log.h"
#include "support/private_bus.h"
#include "support/route_call.h"

namespace kestrovale::app::commands::system {
namespace {

using kestrovale::testing::CapturedLog;
using kestrovale::testing::ChildLines;
using kestrovale::testing::PrivateBus;
using json = nlohmann::ordered_json;

using Answer = kestrovale::testing::RoutedAnswer;

// The badge as the headless backend keeps it: the launcher entry on the session bus.
struct LauncherOnlyBadge : shell::WindowBadge {
  shell::BadgeBook book{"com.kestrovale.desktop", shell::launcher_entry_publisher()};
  void set_count(std::string label, std::optional<std::int64_t> count, Done done) override {
    // `done` runs before set_count returns and gets the result of book.set as it is, so a failed
    // publish becomes the command's failure.
    done(book.set(label, count));
  }
};

class SystemCommandsTest : public ::testing::Test {
 protected:
  // router_ is declared further down but, being a member, is already built when this body runs.
  // GoogleTest makes a new fixture for each test, so no badge state carries over between tests.
  SystemCommandsTest() { register_system_commands(router_, std::make_shared<LauncherOnlyBadge>()); }

  Answer call(std::string name, json payload) {
    return testing::run_call(router_, std::move(name), std::move(payload));
  }

  Router router_{std::make_shared<shell::StateRegistry>(), nullptr,
                 shell::runtime::Runtime::shared().executor()};
};

void expect_one_warning(const CapturedLog& log, const std::string& message,
                        const std::string& error) {
  const auto events = log.events();
  // Exactly one event may have been captured. The assertion also guards events[0] below, though it
  // leaves only this helper and the calling test goes on.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["level"], "WARN");
  EXPECT_EQ(events[0]["target"], "kestrovale_desktop::commands::system");
  EXPECT_EQ(events[0]["fields"], json({{"message", message}, {"error", error}}));
}

// The count and visibility of the next launcher-entry signal dbus-monitor prints.
struct LauncherUpdate {
  std::string app_uri;
  // No test expects -1, so a signal printed without a count cannot pass for a removal, which
  // carries 0.
  std::int64_t count = -1;
  bool visible = false;
  bool operator==(const LauncherUpdate&) const = default;
};

// Lets GoogleTest print a mismatch as readable text, such as "... count 5 visible", instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const LauncherUpdate& u) {
  return out << u.app_uri << " count " << u.count << (u.visible ? " visible" : " hidden");
}

// Skips to the next signal's header, then searches the lines of its body for the three values.
// Returns nullopt when no header turns up. If the output ends within the body, the fields not yet
// seen keep their defaults. One call consumes one signal, so tests must read once for each badge
// change they expect.
std::optional<LauncherUpdate> next_update(ChildLines& monitor) {
  if (!monitor.skip_past("member=Update")) return std::nullopt;
  static const std::regex kUri(R"(string "(application://[^"]*)\")");
  static const std::regex kCount(R"(int64 (-?\d+))");
  static const std::regex kVisible(R"(boolean (true|false))");
  LauncherUpdate update;
  std::smatch m;
  // The signal's body ends with the dictionary's closing bracket.
  for (auto line = monitor.next(); line.has_value() && line->find(']') == std::string::npos;
       line = monitor.next()) {
    if (std::regex_search(*line, m, kUri)) update.app_uri = m[1];
    if (std::regex_search(*line, m, kCount)) update.count = std::stoll(m[1]);
    if (std::regex_search(*line, m, kVisible)) update.visible = m[1] == "true";
  }
  return update;
}

TEST_F(SystemCommandsTest, NotifyShowsTitleAndBodyUnderTheAppNameWhateverTheTag) {
  PrivateBus bus;
  ChildLines service = bus.start_notification_service();

  Answer tagged = call("system_notify", {{"title", "Build"}, {"body", "Done"}, {"tag", "t-1"}});
  Answer untagged = call("system_notify", {{"title", "Build"}, {"body", "Done"}});

  EXPECT_EQ(tagged.value, nullptr);
  EXPECT_TRUE(tagged.ok);
  EXPECT_TRUE(untagged.ok) << untagged.value;
  auto first = service.next();
  auto second = service.next();
  ASSERT_TRUE(first.has_value() && second.has_value());
  const json shown = json::parse(*first);
  EXPECT_EQ(shown["app_name"], "Kestrovale Desktop");
  EXPECT_EQ(shown["summary"], "Build");
  EXPECT_EQ(shown["body"], "Done");
  EXPECT_EQ(shown["icon"], "");
  EXPECT_EQ(shown["actions"], json::array());
  // The printed lines match as text, so the tag leaves no trace in what the service is asked to
  // show.
  EXPECT_EQ(*second, *first);
}

// The bus runs but nobody owns the notifications name, so the error is the bus's own text. It must
// reach both the caller and the log unchanged.
TEST_F(SystemCommandsTest, NotifyWithoutANotificationServiceFailsWithTheBusTextAndWarns) {
  PrivateBus bus;
  CapturedLog log;
  Answer a = call("system_notify", {{"title", "Build"}, {"body", "Done"}});
  const std::string text =
      "The name org.freedesktop.Notifications was not provided by any .service files";
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, text);
  expect_one_warning(log, "system_notify failed", text);
}

TEST_F(SystemCommandsTest, BadgeCountsSetOrRemoveTheLauncherEntryBadge) {
  PrivateBus bus;
  ChildLines monitor =
      bus.start_monitor("type='signal',interface='com.canonical.Unity.LauncherEntry'");
  // The app id already ends in ".desktop"; the launcher URI adds the suffix of the desktop file to
  // it.
  const std::string uri = "application://com.kestrovale.desktop.desktop";

  EXPECT_TRUE(call("system_set_badge_count", {{"count", 5}}).ok);
  EXPECT_EQ(next_update(monitor), (LauncherUpdate{uri, 5, true}));
  // Zero, a negative count, null and a missing key all mean removal. Each sends its own signal
  // with count 0, even though the badge is already hidden after the first.
  const json removals[] = {{{"count", 0}}, {{"count", -3}}, {{"count", nullptr}}, json::object()};
  for (const json& payload : removals) {
    SCOPED_TRACE(payload.dump());
    Answer a = call("system_set_badge_count", payload);
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, nullptr);
    EXPECT_EQ(next_update(monitor), (LauncherUpdate{uri, 0, false}));
  }
  // A refused count publishes nothing: the next signal is the next accepted count.
  EXPECT_FALSE(call("system_set_badge_count", {{"count", 2.5}}).ok);
  EXPECT_TRUE(call("system_set_badge_count", {{"count", 7}}).ok);
  EXPECT_EQ(next_update(monitor), (LauncherUpdate{uri, 7, true}));
}

TEST_F(SystemCommandsTest, BadgeWithoutASessionBusFailsWithTheBusTextAndWarns) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrovale-test-bus", 1);
  CapturedLog log;
  Answer a = call("system_set_badge_count", {{"count", 2}});
  EXPECT_FALSE(a.ok);
  // Stops here if the value is no string, because get<std::string>() below would throw.
  ASSERT_TRUE(a.value.is_string());
  EXPECT_NE(a.value.get<std::string>().find("No such file or directory"), std::string::npos)
      << a.value;
  // Only part of the bus text is checked above, but the log must repeat the answer in full.
  expect_one_warning(log, "system_set_badge_count failed", a.value.get<std::string>());
}

TEST_F(SystemCommandsTest, ArgumentsThatCannotBeReadAreRefusedWithTheReadersText) {
  struct Case {
    const char* command;
    json payload;
    const char* want;
  };
  // An optional argument may be left out, but one of the wrong type is still refused, as tag 3
  // shows. Counts are not converted either: 2.5 is not rounded and "5" is not parsed.
  const Case cases[] = {
      {"system_notify",
       {{"body", "Done"}},
       "invalid args `title` for command `system_notify`: command system_notify missing required "
       "key title"},
      {"system_notify",
       {{"title", "Build"}, {"body", "Done"}, {"tag", 3}},
       "invalid args `tag` for command `system_notify`: invalid type: integer `3`, expected a "
       "string"},
      {"system_set_badge_count",
       {{"count", 2.5}},
       "invalid args `count` for command `system_set_badge_count`: invalid type: floating point "
       "`2.5`, expected i64"},
      {"system_set_badge_count",
       {{"count", "5"}},
       "invalid args `count` for command `system_set_badge_count`: invalid type: string \"5\", "
       "expected i64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    Answer a = call(c.command, c.payload);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.want);
  }
}

TEST_F(SystemCommandsTest, LocaleAndTargetTripleComeFromTheEnvironmentAndTheBuild) {
  ::setenv("LANGUAGE", "fr_CA:en_US", 1);
  // The first entry of the list wins, and its underscore becomes a hyphen: "fr_CA:en_US" gives
  // "fr-CA".
  EXPECT_EQ(call("get_os_locale", json::object()).value, "fr-CA");
#if defined(__x86_64__)
  EXPECT_EQ(call("system_target_triple", json::object()).value, "linux-x86_64");
#else
  EXPECT_EQ(call("system_target_triple", json::object()).value, "linux-aarch64");
#endif
}

}  // namespace
}  // namespace kestrovale::app::commands::system
