/*
 * Checks how the application starts, using a builder that records each registration instead of
 * opening windows. The tests cover the order of the steps, the files a first instance leaves in
 * its data directory, and the two ways a build can fail. A failing start ends the process, so
 * those cases run in a child process through EXPECT_EXIT. A successful start installs a global
 * trace and logger, which have to be reset before another test runs.
 */
#include "src/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/recording_builder.h"
#include "shell/log_facade.h"
#include "shell/plugin_calls.h"
#include "shell/trace.h"
#include "src/commands/browser/browser_state.h"
#include "src/commands/mcp/mcp_state.h"
#include "src/commands/mobile_preview/mobile_preview_state.h"
#include "src/commands/preview/preview_state.h"
#include "src/commands/ws_control/ws_control_state.h"
#include "support/expected_support.h"
#include "support/temp_dir.h"

namespace kestrovale::app {
namespace {

using testing::RecordingBuilder;

TEST(StartupTest, ConfiguresTheBuilderInOrderAndBuildsFromTheGeneratedContext) {
  testing::TempDir data;
  // Both variables must be set before the start, since the log file and the socket are looked up
  // below this directory further down.
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", data.path().c_str(), 1);
  std::shared_ptr<std::vector<std::string>> steps;
  auto [app, states] = start_application(
      [&steps] {
        auto builder = std::make_unique<RecordingBuilder>();
        // The builder is given away on return, so the test keeps its own share of the list to read
        // it afterwards.
        steps = builder->steps;
        return builder;
      },
      {});
  ASSERT_NE(app, nullptr);
  ASSERT_NE(states->get<commands::mcp::McpRuntimeState>(), nullptr);
  // The whole list is compared, so an added, missing or moved step fails the test: five states,
  // eight plug-ins, the invoke handler, then the application under the identifier from its
  // context.
  EXPECT_EQ(*steps, (std::vector<std::string>{
                        "state kestrovale_desktop::commands::ws_control::WsClientState",
                        "state kestrovale_desktop::commands::preview::PreviewTunnelState",
                        "state kestrovale_desktop::commands::mobile_preview::MobilePreviewState",
                        "state kestrovale_desktop::commands::browser::BrowserRuntimeState",
                        "state kestrovale_desktop::commands::mcp::McpRuntimeState",
                        "plugin log",
                        "plugin dialog",
                        "plugin notification",
                        "plugin store",
                        "plugin opener",
                        "plugin single-instance",
                        "plugin deep-link",
                        "plugin vault",
                        "invoke handler",
                        "app com.kestrovale.desktop",
                    }));
  EXPECT_TRUE(std::filesystem::exists(data.path() / "com.kestrovale.desktop" / "logs" /
                                      "Kestrovale Desktop.log"));
  // The single-instance lock and socket of this (first) instance.
  EXPECT_TRUE(
      std::filesystem::exists(data.path() / "com.kestrovale.desktop" / "single-instance.sock"));
  EXPECT_EQ(app->run(), 0);
  // The logger is process-wide, and one that already exists makes the log plug-in fail, as a test
  // below shows. Without these resets a later start in this process would meet the one installed
  // here.
  shell::trace::reset_global_for_testing();
  shell::log::reset_logger_for_testing();
}

TEST(StartupTest, RegisteredStatesStartEmpty) {
  RecordingBuilder builder;
  ASSERT_OK(register_managed_states(builder));
  auto states = builder.states();
  // Empty means no sessions here, while the slot and the list of scanned ports must already be
  // allocated, though nothing is checked about their contents.
  EXPECT_EQ(states->get<commands::browser::BrowserRuntimeState>()->sessions.size(), 0u);
  EXPECT_NE(states->get<commands::ws_control::WsClientState>()->slot, nullptr);
  EXPECT_NE(states->get<commands::preview::PreviewTunnelState>()->scanned_ports, nullptr);
}

// The factory registers WsClientState before handing the builder over. Start-up registers the same
// type as its first step, so that one is the duplicate and the process exits with code 101.
TEST(StartupDeathTest, ASecondStateOfOneTypeIsFatal) {
  EXPECT_EXIT(
      {
        start_application(
            [] {
              auto builder = std::make_unique<RecordingBuilder>();
              (void)builder->manage(std::make_shared<commands::ws_control::WsClientState>());
              return builder;
            },
            {});
      },
      ::testing::ExitedWithCode(101),
      "state for type 'kestrovale_desktop::commands::ws_control::WsClientState' is already being "
      "managed");
}

// The logger is set inside the EXPECT_EXIT statement, so it exists only in the child process. The
// expected text stops after the plug-in's name and leaves the cause open.
TEST(StartupDeathTest, AFailingPluginFailsTheBuild) {
  // A log-facade logger that already exists keeps the log plug-in from starting.
  EXPECT_EXIT(
      {
        struct Quiet : shell::log::Logger {
          void log(shell::trace::Level, std::string_view, std::string_view) override {}
        };
        (void)shell::log::set_logger(std::make_shared<Quiet>());
        start_application([] { return std::make_unique<RecordingBuilder>(); }, {});
      },
      ::testing::ExitedWithCode(101),
      "error while running the application: failed to initialize plugin `log`: ");
}

TEST(StartupTest, ASecondLaunchShowsAndFocusesMain) {
  testing::RecordingHost host;
  on_second_instance(host, {"prog", "kestrovale://x"}, "/home/u");
  // Showing has to come before focusing. The link among the arguments adds no window request.
  EXPECT_EQ(host.window_requests(), (std::vector<std::string>{"show main", "focus main"}));
}

TEST(StartupTest, TheContextIsBuiltOnItsOwnThread) {
  // The values are read after the call has returned, so the context must not depend on anything
  // that ended with the thread.
  const shell::AppContext context = build_context_on_thread();
  EXPECT_EQ(context.config.identifier, "com.kestrovale.desktop");
  EXPECT_EQ(context.config.product_name, "Kestrovale Desktop");
}

}  // namespace
}  // namespace kestrovale::app
