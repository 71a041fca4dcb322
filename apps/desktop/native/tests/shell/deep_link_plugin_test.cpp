/*
 * Covers links that arrive as program arguments, from recognising one to handing it to the pages.
 * deep_link_of judges an argument list, the latest link is kept for get_current, and links
 * arriving after a host is attached are also emitted as events. The plugin has to be initialized
 * first, since its settings supply the schemes.
 */
#include "shell/plugins/deep_link_plugin.h"

#include <gtest/gtest.h>

#include "shell/plugin_calls.h"
#include "support/expected_support.h"

namespace kestrovale::shell {
namespace {

using json = nlohmann::ordered_json;
using testing::call;
using testing::ok;
using Event = testing::RecordingHost::Event;

// Settings are passed as JSON text under the plugin's name, which lets a test supply a wrong shape
// too.
AppContext context_with(std::string settings) {
  AppContext context;
  context.config.plugins = {{"deep-link", std::move(settings)}};
  return context;
}

TEST(DeepLinkTest, OnlyALoneUrlOfAConfiguredSchemeIsALink) {
  const std::vector<std::string> schemes = {"kestrovale"};
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> want;
  };
  // The program name counts as an argument, so a link needs a list of exactly two. The scheme is
  // compared without regard to case but the link keeps its spelling, and "kestrovale-app" shows
  // that a common beginning is not enough.
  const Case cases[] = {
      {{"prog", "kestrovale://cb?state=1"}, "kestrovale://cb?state=1"},
      {{"prog", "KESTROVALE://x"}, "KESTROVALE://x"},
      {{"prog"}, std::nullopt},
      {{"prog", "a", "b"}, std::nullopt},
      {{"prog", "https://x"}, std::nullopt},
      {{"prog", "kestrovale://a", "b"}, std::nullopt},
      {{"prog", "not a url"}, std::nullopt},
      {{"prog", "kestrovale-app://x"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(deep_link_of(c.args, schemes), c.want);
  }
}

TEST(DeepLinkPluginTest, TheLaunchLinkIsCurrentAndLaterLinksReachThePages) {
  auto links = std::make_shared<DeepLinks>();
  auto plugin = make_deep_link_plugin(links, {"prog", "kestrovale://x?y=1"});
  ASSERT_OK(plugin->initialize(context_with(R"({"desktop":{"schemes":["kestrovale"]}})")));
  CommandDispatcher dispatcher;
  dispatcher.set_authority(testing::program_grants());
  plugin->register_commands(dispatcher);
  EXPECT_EQ(call(dispatcher, "plugin:deep-link|get_current"),
            ok(json::array({"kestrovale://x?y=1"})));

  testing::RecordingHost host;
  plugin->attach(host);
  links->handle_arguments({"prog", "kestrovale://cb?state=1"});
  // Neither list holds a link, so these two calls must neither emit an event nor clear the current
  // link.
  links->handle_arguments({"prog"});
  links->handle_arguments({"prog", "https://x"});
  // The launch link is missing from the events because it was taken before the host was attached.
  // Pages get it by asking for the current one.
  EXPECT_EQ(
      host.events(),
      (std::vector<Event>{{"deep-link://new-url", json::array({"kestrovale://cb?state=1"})}}));
  EXPECT_EQ(call(dispatcher, "plugin:deep-link|get_current"),
            ok(json::array({"kestrovale://cb?state=1"})));
}

TEST(DeepLinkPluginTest, WithoutALaunchLinkThereIsNoneAndBadSettingsFailTheStart) {
  auto links = std::make_shared<DeepLinks>();
  auto plugin = make_deep_link_plugin(links, {"prog"});
  // Here "desktop" is a list of objects, which is accepted as well as the single object used
  // above.
  ASSERT_OK(plugin->initialize(context_with(R"({"desktop":[{"schemes":["kestrovale"]}]})")));
  CommandDispatcher dispatcher;
  dispatcher.set_authority(testing::program_grants());
  plugin->register_commands(dispatcher);
  EXPECT_EQ(call(dispatcher, "plugin:deep-link|get_current"), ok(nullptr));

  auto broken = make_deep_link_plugin(links, {"prog"});
  EXPECT_THAT(
      broken->initialize(context_with(R"({"desktop":{"schemes":"kestrovale"}})")),
      testing::ErrorText("the deep-link settings must be {\"desktop\": {\"schemes\": [...]}}"));
}

}  // namespace
}  // namespace kestrovale::shell
