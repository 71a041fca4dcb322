#include "shell/plugins/notification_plugin.h"

#include <gtest/gtest.h>

#include "shell/plugin_calls.h"
#include "support/expected_support.h"
#include "support/private_bus.h"

namespace kestrovale::shell {
namespace {

using testing::call;
using testing::error;
using testing::ok;

class FakeNotifier : public Notifier {
 public:
  void notify(Notification n, std::function<void(os::Result<void>)> done) override {
    shown.push_back(std::move(n));
    done(result);
  }
  std::vector<Notification> shown;
  os::Result<void> result;
};

TEST(NotificationPluginTest, NotifiesUnderTheAppNameAndAlwaysGrantsPermission) {
  auto notifier = std::make_shared<FakeNotifier>();
  auto plugin = make_notification_plugin(notifier);
  AppContext context;
  context.config.product_name = "Kestrovale Desktop";
  ASSERT_OK(plugin->initialize(context));
  CommandDispatcher dispatcher;
  dispatcher.set_authority(testing::program_grants());
  plugin->register_commands(dispatcher);

  EXPECT_EQ(call(dispatcher, "plugin:notification|notify",
                 {{"options", {{"title", "Done"}, {"body", "Build passed"}, {"tag", "x"}}}}),
            ok(nullptr));
  ASSERT_EQ(notifier->shown.size(), 1u);
  EXPECT_EQ(notifier->shown[0].app_name, "Kestrovale Desktop");
  EXPECT_EQ(notifier->shown[0].title, "Done");
  EXPECT_EQ(notifier->shown[0].body, "Build passed");
  EXPECT_EQ(call(dispatcher, "plugin:notification|request_permission"), ok("granted"));
  EXPECT_EQ(call(dispatcher, "plugin:notification|is_permission_granted"), ok(true));

  EXPECT_EQ(call(dispatcher, "plugin:notification|notify", {{"options", {{"body", "b"}}}}),
            error("invalid args `options` for command `notify`: missing field `title`"));
  notifier->result = os::Error::io("The name org.freedesktop.Notifications was not provided");
  EXPECT_EQ(call(dispatcher, "plugin:notification|notify", {{"options", {{"title", "t"}}}}),
            error("The name org.freedesktop.Notifications was not provided"));
}

TEST(NotificationPluginTest, TheDesktopNotifierReachesTheSessionsNotificationService) {
  testing::PrivateBus bus;
  testing::ChildLines service = bus.start_notification_service();
  auto plugin = make_notification_plugin(desktop_notifier());
  AppContext context;
  context.config.product_name = "Kestrovale Desktop";
  ASSERT_OK(plugin->initialize(context));
  CommandDispatcher dispatcher;
  dispatcher.set_authority(testing::program_grants());
  plugin->register_commands(dispatcher);

  EXPECT_EQ(call(dispatcher, "plugin:notification|notify",
                 {{"options",
                   {{"title", "Done"}, {"body", "Build passed"}, {"icon", "dialog-information"}}}}),
            ok(nullptr));
  auto line = service.next();
  ASSERT_TRUE(line.has_value());
  const nlohmann::ordered_json got = nlohmann::ordered_json::parse(*line);
  EXPECT_EQ(got["app_name"], "Kestrovale Desktop");
  EXPECT_EQ(got["summary"], "Done");
  EXPECT_EQ(got["body"], "Build passed");
  EXPECT_EQ(got["icon"], "dialog-information");
}

}  // namespace
}  // namespace kestrovale::shell
