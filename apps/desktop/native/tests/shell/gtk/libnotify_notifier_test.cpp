#include "shell/gtk/libnotify_notifier.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>

#include "os/launcher.h"
#include "support/expected_support.h"

namespace kestrovale::shell::gtk {
namespace {

// One line of the child's output, or empty when none came within the deadline.
std::string read_line(os::UniqueFd& out, std::string& pending) {
  for (;;) {
    if (auto end = pending.find('\n'); end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return line;
    }
    pollfd wait{out.get(), POLLIN, 0};
    if (::poll(&wait, 1, 30'000) <= 0) return {};
    char chunk[512];
    const ssize_t got = ::read(out.get(), chunk, sizeof chunk);
    if (got <= 0) return {};
    pending.append(chunk, static_cast<std::size_t>(got));
  }
}

TEST(LibnotifyNotifierTest, SendsTheNotificationToTheSessionsNotificationServer) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no private session bus";
  ASSERT_OK_AND_ASSIGN(
      os::Child server,
      os::launch({.argv = {"/usr/bin/python3", KESTROVALE_FAKE_NOTIFICATION_SERVER},
                  .capture_stdout = true}));
  std::string pending;
  ASSERT_EQ(read_line(server.stdout_pipe(), pending), "ready");

  std::promise<os::Result<void>> shown;
  LibnotifyNotifier notifier;
  notifier.notify({.app_name = "Kestrovale Desktop", .title = "Done", .body = "Build passed"},
                  [&shown](os::Result<void> r) { shown.set_value(std::move(r)); });
  EXPECT_OK(shown.get_future().get());
  EXPECT_EQ(nlohmann::json::parse(read_line(server.stdout_pipe(), pending)),
            (nlohmann::json{{"app_name", "Kestrovale Desktop"},
                            {"icon", ""},
                            {"summary", "Done"},
                            {"body", "Build passed"}}));
}

}  // namespace
}  // namespace kestrovale::shell::gtk
