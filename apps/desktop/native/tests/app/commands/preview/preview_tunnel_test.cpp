/*
 * Runs the preview tunnel commands against a small fixture tool installed where the real one would
 * be, and checks answers, processes and the tunnel count. The tool is steered through
 * STANDIN_TUNNEL_ environment variables and reports its arguments, pid and progress in files that
 * the tests read back. The usual path is scan(), because a start accepts a port from the latest
 * scan, then start(), then a stop and a poll until the process is gone. Port 5173 is shared with
 * the rest of the machine, so the fixture skips its tests when the port is taken. The last two
 * tests leave the commands aside and call the exit watch and the URL search directly.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "app/commands/preview/preview_fixture.h"
#include "os/files.h"
#include "os/launcher.h"
#include "src/commands/preview/preview_internal.h"
#include "src/skills/digest.h"
#include "support/expected_support.h"
#include "support/loopback_http_server.h"
#include "support/poll_until.h"
#include "support/run_awaitable.h"
#include "support/temp_dir.h"

namespace kestrovale::app::commands::preview {
namespace {

namespace fs = std::filesystem;
using kestrovale::testing::LoopbackHttpServer;
using kestrovale::testing::poll_until;
using kestrovale::testing::TempDir;
using json = nlohmann::ordered_json;

// Expected argument lists and answers below spell this number out, so they have to change with it.
constexpr std::uint16_t kPort = 5173;
// Successful starts must report this address, which has to match what the fixture tool prints.
constexpr std::string_view kUrl = "https://quiet-river-1234.trycloudflare.com";

// Signal 0 delivers nothing and just tests whether the pid exists. An exited child that has not
// been reaped still counts as existing, so waiting for false also waits for the reaping.
bool running(pid_t pid) { return ::kill(pid, 0) == 0; }

// A file that cannot be read gives an empty string, which the polling tests take to mean that the
// tool has not written it yet.
std::string read_text(const fs::path& path) {
  auto bytes = os::read_file_bounded(path, 1 << 16);
  return bytes.has_value() ? *bytes : std::string();
}

// The tunnel commands with HOME in a fresh folder, the stand-in tool installed at the tool path
// and a development server on 5173.
class PreviewTunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.emplace(kPort, 200, "<title>Demo</title>");
    // Comes before the environment is changed and the tool is copied. TearDown() still runs after
    // a skip and finds no commands to stop.
    if (!server_->listening()) GTEST_SKIP() << "another program listens on 5173";
    env_.set("HOME", home_.path().c_str());
    // These files do not exist until the tool runs, so a missing `args` file proves that nothing
    // was launched.
    env_.set("STANDIN_TUNNEL_ARGS", (files_.path() / "args").c_str());
    env_.set("STANDIN_TUNNEL_PID", (files_.path() / "pid").c_str());
    env_.set("STANDIN_TUNNEL_ROUNDS", (files_.path() / "rounds").c_str());
    env_.set("STANDIN_TUNNEL_QUIT", nullptr);
    env_.set("STANDIN_TUNNEL_MODE", nullptr);
    const fs::path bin = home_.path() / ".kestrovale" / "bin";
    ASSERT_OK(os::create_directories(bin));
    // The copy keeps the stand-in's permission bits, so it stays executable.
    fs::copy_file(fs::path(KESTROVALE_FIXTURES_DIR) / "cloudflared-standin", bin / "cloudflared");
  }

  // Keeps a tool from outliving its test. The check avoids building the commands just to stop
  // nothing.
  void TearDown() override {
    if (commands_.has_value()) commands_->call("preview_stop_all_tunnels", json::object());
  }

  // Built on first use, so HOME and the tool are already in place by then.
  PreviewCommands& commands() {
    if (!commands_.has_value()) commands_.emplace();
    return *commands_;
  }

  // Refusals such as a missing approval are ordinary answers with success false, so `ok` is
  // expected here even for them. A test that expects the call itself to be rejected has to use
  // call() directly.
  json start(std::uint16_t port = kPort, bool approval = true) {
    const Answer answer =
        commands().call("preview_start_tunnel", {{"port", port}, {"localApproval", approval}});
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value;
  }

  void scan() { ASSERT_TRUE(commands().call("preview_scan_ports", json::object()).ok); }

  // Each launch overwrites the file, so this is the pid of the latest tool. std::stoi throws on
  // empty text, so call it after a start that launched one.
  pid_t standin_pid() { return static_cast<pid_t>(std::stoi(read_text(files_.path() / "pid"))); }

  // Compared with the whole answer, so an extra key such as `tunnel` in a refusal fails the test.
  static json refused(std::string_view text) { return {{"success", false}, {"error", text}}; }

  TempDir home_;
  TempDir files_;
  ScopedEnv env_;
  std::optional<LoopbackHttpServer> server_;
  // Declared last and so destroyed first, while the server, the environment and both folders still
  // exist.
  std::optional<PreviewCommands> commands_;
};

// The requests are chosen to show which check wins. Port 0 without approval reports the port, and
// an unscanned port without approval reports the approval, so the port comes first, then the
// approval, then the scan.
TEST_F(PreviewTunnelTest, RefusesRequestsBeforeStartingAnything) {
  EXPECT_EQ(start(0, false), refused("Port is required"));
  EXPECT_EQ(start(kPort, true),
            refused("Preview tunnel port must be selected from the latest Desktop port scan"));
  EXPECT_EQ(start(kPort, false),
            refused("Preview tunnel requires explicit local Desktop approval"));
  scan();
  // The port stays in the scan result but nothing listens on it any more, which is the case the
  // probe at start has to catch.
  server_->stop();
  EXPECT_EQ(start(kPort, true), refused("Preview tunnel port is no longer listening on localhost"));
  EXPECT_FALSE(fs::exists(files_.path() / "args"));

  // A tool that cannot be provisioned rejects the call itself.
  LoopbackHttpServer again(kPort, 200, "<title>Demo</title>");
  // The port listens again and is still in the latest scan, so the next start gets past those
  // checks and reaches provisioning.
  ASSERT_TRUE(again.listening());
  LoopbackHttpServer release(0, 404, "gone");
  set_cloudflared_releases_for_testing(std::vector<CloudflaredRelease>{
      {"linux-x86_64", "http://127.0.0.1:" + std::to_string(release.port()) + "/cloudflared",
       std::string(64, 'a')}});
  // An installed tool would be used as it is, and the 404 would never be requested.
  ASSERT_OK(os::remove_file(home_.path() / ".kestrovale" / "bin" / "cloudflared"));
  const Answer failed =
      commands().call("preview_start_tunnel", {{"port", kPort}, {"localApproval", true}});
  // The override is global and TearDown() does not reset it.
  set_cloudflared_releases_for_testing(std::nullopt);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "cloudflared download failed with 404 Not Found");
}

TEST_F(PreviewTunnelTest, StartsToolForScannedPortAndStopsIt) {
  scan();
  const json first = start();
  ASSERT_EQ(first["success"], true) << first;
  EXPECT_FALSE(first.contains("error"));
  const json& tunnel = first["tunnel"];
  const std::string started_at = tunnel.value("startedAt", "");
  EXPECT_TRUE(started_at.ends_with("+00:00")) << started_at;
  const pid_t pid = standin_pid();
  // Compares the serialized text, so key order counts. The time and pid differ from run to run and
  // are spliced in from the answer and the pid file.
  EXPECT_EQ(first.dump(), R"({"success":true,"tunnel":{"port":5173,"url":")" + std::string(kUrl) +
                              R"(","status":"active","startedAt":")" + started_at + R"(","pid":)" +
                              std::to_string(pid) + "}}");
  EXPECT_EQ(read_text(files_.path() / "args"),
            "tunnel\n--url\nhttp://127.0.0.1:5173\n--no-autoupdate\n");

  // With the file gone, a second launch would write it again. Its absence and the identical
  // answer, pid included, show that the running tunnel was reused.
  ASSERT_OK(os::remove_file(files_.path() / "args"));
  EXPECT_EQ(start(), first);
  EXPECT_FALSE(fs::exists(files_.path() / "args"));

  EXPECT_EQ(commands().call("preview_stop_tunnel", {{"port", kPort}}).value, true);
  EXPECT_TRUE(poll_until([pid] { return !running(pid); }));
  // Stopping reports whether there was a tunnel: true for the first call, false once it has been
  // removed.
  EXPECT_EQ(commands().call("preview_stop_tunnel", {{"port", kPort}}).value, false);
}

TEST_F(PreviewTunnelTest, DownloadsCheckedToolAndStartsIt) {
  const fs::path tool = home_.path() / ".kestrovale" / "bin" / "cloudflared";
  const std::string bytes = read_text(fs::path(KESTROVALE_FIXTURES_DIR) / "cloudflared-standin");
  // read_text() hides a read failure as an empty string, so a missing fixture has to be caught
  // here.
  ASSERT_FALSE(bytes.empty());
  ASSERT_OK(os::remove_file(tool));
  // Serves the fixture tool's own bytes, so the downloaded copy behaves like the installed one in
  // the other tests.
  LoopbackHttpServer release(0, 200, bytes);
  ASSERT_TRUE(release.listening());
  set_cloudflared_releases_for_testing(std::vector<CloudflaredRelease>{
      {std::string(cloudflared_platform_key()),
       "http://127.0.0.1:" + std::to_string(release.port()) + "/cloudflared-linux-amd64",
       skills::sha256_hex(bytes)}});
  scan();
  const json started = start();
  set_cloudflared_releases_for_testing(std::nullopt);
  ASSERT_EQ(started["success"], true) << started;
  EXPECT_EQ(release.requests(), 1);
  EXPECT_EQ(read_text(tool), bytes);
  struct stat info {};
  ASSERT_EQ(::stat(tool.c_str(), &info), 0);
  // A download carries no file mode, so provisioning has to set the executable bits itself.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(read_text(files_.path() / "args"),
            "tunnel\n--url\nhttp://127.0.0.1:5173\n--no-autoupdate\n");
}

// The gate file holds the tool back until both starts are under way. The second start must then
// wait for the first one's tool and return the same answer, whether that is a failure or a tunnel.
TEST_F(PreviewTunnelTest, OverlappingStartsShareOneToolAndItsOutcome) {
  const fs::path gate = files_.path() / "gate";
  const fs::path launches = files_.path() / "launches";
  env_.set("STANDIN_TUNNEL_GATE", gate.c_str());
  env_.set("STANDIN_TUNNEL_LAUNCHES", launches.c_str());
  scan();
  struct Case {
    const char* mode;
    bool success;
  };
  // The failing case has to come first. It leaves no tunnel, so the next round launches a new
  // tool; in the other order the running tunnel would be reused and `launches` would stay empty.
  for (const Case& c : {Case{"exit", false}, Case{nullptr, true}}) {
    SCOPED_TRACE(c.mode != nullptr ? c.mode : "url");
    env_.set("STANDIN_TUNNEL_MODE", c.mode);
    (void)os::remove_file(gate);
    (void)os::remove_file(launches);
    const json request = {{"port", kPort}, {"localApproval", true}};
    // Each start probes the port, which the server counts, before it looks for a tunnel.
    const int before = server_->requests();
    auto first = commands().start_call("preview_start_tunnel", request);
    ASSERT_TRUE(poll_until([&] { return !read_text(launches).empty(); }));
    // Waits until the first probe has been counted, so that the step to before + 2 can come from
    // the second start alone.
    ASSERT_TRUE(poll_until([&] { return server_->requests() == before + 1; }));
    auto second = commands().start_call("preview_start_tunnel", request);
    ASSERT_TRUE(poll_until([&] { return server_->requests() == before + 2; }));
    // Lets the tool continue, now that the second start has probed the port while the first is
    // still pending.
    ASSERT_OK(os::write_file_atomic(gate, ""));
    const Answer first_answer = first.get();
    const Answer second_answer = second.get();
    ASSERT_TRUE(first_answer.ok) << first_answer.value;
    EXPECT_EQ(first_answer.value["success"], c.success) << first_answer.value;
    EXPECT_EQ(second_answer.value, first_answer.value);
    // `pid` holds the latest launch, while `launches` was removed at the start of the round. Equal
    // contents mean that one tool was launched for the two starts.
    EXPECT_EQ(read_text(launches), read_text(files_.path() / "pid"));
  }
  EXPECT_EQ(commands().tunnel_count(), 1u);
  const pid_t pid = standin_pid();
  EXPECT_EQ(commands().call("preview_stop_all_tunnels", json::object()).value, nullptr);
  EXPECT_TRUE(poll_until([pid] { return !running(pid); }));
  EXPECT_EQ(commands().tunnel_count(), 0u);
}

// Output must still be drained after the URL has been found. If reading stopped there, a full pipe
// would block the tool, and a closed one would make its writes fail.
TEST_F(PreviewTunnelTest, KeepsToolRunningWhileItLogs) {
  env_.set("STANDIN_TUNNEL_MODE", "chatty");
  scan();
  ASSERT_EQ(start()["success"], true);
  const pid_t pid = standin_pid();
  // Twenty-five rounds of logging on both streams after the URL: about 5 s.
  EXPECT_TRUE(poll_until([this] {
    // The file may not exist yet or may still be empty, and std::stoi would throw on empty text.
    const std::string rounds = read_text(files_.path() / "rounds");
    return !rounds.empty() && std::stoi(rounds) >= 25;
  }));
  EXPECT_TRUE(running(pid));
  EXPECT_EQ(commands().tunnel_count(), 1u);

  EXPECT_EQ(commands().call("preview_stop_all_tunnels", json::object()).value, nullptr);
  EXPECT_TRUE(poll_until([pid] { return !running(pid); }));
  EXPECT_EQ(commands().tunnel_count(), 0u);
}

TEST_F(PreviewTunnelTest, RefusesToolThatExitsOrNeverPrintsUrl) {
  scan();
  env_.set("STANDIN_TUNNEL_MODE", "exit");
  EXPECT_EQ(start(), refused("cloudflared exited before a tunnel URL was available"));

  env_.set("STANDIN_TUNNEL_MODE", "silent");
  EXPECT_EQ(start(), refused("Tunnel startup timeout (30s)"));
  // Belongs to the silent tool, which does not exit by itself before the timeout, so the timed-out
  // start has to end it.
  const pid_t pid = standin_pid();
  EXPECT_TRUE(poll_until([pid] { return !running(pid); }));
  EXPECT_EQ(commands().tunnel_count(), 0u);
}

TEST_F(PreviewTunnelTest, ForgetsToolThatEndsByItselfAndKeepsTunnelAcrossScans) {
  scan();
  ASSERT_EQ(start()["success"], true);
  // A scan that no longer finds the port empties the port list but must leave the tunnel open.
  server_->stop();
  scan();
  EXPECT_TRUE(commands().scanned_ports().empty());
  EXPECT_EQ(commands().tunnel_count(), 1u);

  const fs::path quit = files_.path() / "quit";
  // Set after the first tool was launched, so that process does not have it in its environment.
  // The tunnel is stopped and started again below to launch a tool that watches for this file.
  env_.set("STANDIN_TUNNEL_QUIT", quit.c_str());
  LoopbackHttpServer again(kPort, 200, "<title>Demo</title>");
  ASSERT_TRUE(again.listening());
  // The previous scan found nothing, so without a new one the start would be refused.
  scan();
  EXPECT_EQ(commands().call("preview_stop_tunnel", {{"port", kPort}}).value, true);
  ASSERT_EQ(start()["success"], true);
  const pid_t pid = standin_pid();
  ASSERT_OK(os::write_file_atomic(quit, ""));
  EXPECT_TRUE(poll_until([pid] { return !running(pid); }));
  // The entry is removed by a watch that reacts to the exit, possibly a moment after the process
  // is gone, so it gets its own poll.
  EXPECT_TRUE(poll_until([this] { return commands().tunnel_count() == 0; }));
  EXPECT_EQ(commands().call("preview_stop_tunnel", {{"port", kPort}}).value, false);
}

// Recreates the moment when a port already has a newer tunnel while the older tool ends. Both
// locks are released at the end of their blocks, leaving them free for the watch. The pointers are
// taken by value so that they stay alive across suspensions.
boost::asio::awaitable<void> watch_then_store(std::shared_ptr<TunnelProcess> old_process,
                                              std::shared_ptr<TunnelProcess> new_process,
                                              SharedTunnels tunnels) {
  {
    auto map = co_await tunnels->lock();
    (*map)[kPort] = std::make_shared<PreviewTunnelEntry>(PreviewTunnelEntry{{}, new_process});
  }
  {
    auto slot = co_await old_process->slot.lock();
    // SIGKILL cannot be caught or ignored, so the watch below is certain to see an exit.
    EXPECT_OK(slot->child.signal_group(SIGKILL));
  }
  co_await watch_tunnel_exit(kPort, old_process, tunnels);
}

// `out` stays null when the port has no entry, so a wrongly removed entry shows up as a failed
// comparison in the test.
boost::asio::awaitable<void> process_under_port(SharedTunnels tunnels,
                                                std::shared_ptr<TunnelProcess>& out) {
  auto map = co_await tunnels->lock();
  if (auto found = map->find(kPort); found != map->end()) out = found->second->process;
}

// Sleeps far longer than the test takes, so neither process ends before it is told to.
os::Result<std::shared_ptr<TunnelProcess>> sleeper() {
  os::LaunchOptions options;
  options.argv = {"sleep", "600"};
  auto child = os::launch(options);
  if (!child.has_value()) return std::move(child).error();
  return make_tunnel_process(std::move(child).value());
}

TEST(PreviewTunnelWatchTest, ExitWatchLeavesNewerEntryInPlace) {
  ASSERT_OK_AND_ASSIGN(auto old_process, sleeper());
  ASSERT_OK_AND_ASSIGN(auto new_process, sleeper());
  auto tunnels = std::make_shared<shell::runtime::AsyncMutex<TunnelMap>>();
  kestrovale::testing::run_awaitable(watch_then_store(old_process, new_process, tunnels));
  std::shared_ptr<TunnelProcess> kept;
  kestrovale::testing::run_awaitable(process_under_port(tunnels, kept));
  // Compares identity: the watch may remove the port's entry only if it still belongs to the
  // process that ended.
  EXPECT_EQ(kept, new_process);
  // Nothing else ends this process, which would otherwise sleep on after the test.
  kestrovale::testing::run_awaitable(stop_tunnel(new_process));
}

// The name must be one non-empty label in lower case, under https. A rejected candidate does not
// end the search: in the line with x.y and z, the first has two labels and is passed over, and z
// is returned.
TEST(PreviewTunnelWatchTest, FindsFirstQuickTunnelUrlInLine) {
  struct Case {
    std::string line;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"|  https://quiet-river-1234.trycloudflare.com  |",
       "https://quiet-river-1234.trycloudflare.com"},
      {"https://a-1.trycloudflare.com and https://b-2.trycloudflare.com",
       "https://a-1.trycloudflare.com"},
      {"https://Quiet-river.trycloudflare.com", std::nullopt},
      {"https://x.y.trycloudflare.com https://z.trycloudflare.com", "https://z.trycloudflare.com"},
      {"http://quiet.trycloudflare.com", std::nullopt},
      {"https://.trycloudflare.com", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(find_tunnel_url(c.line), c.want);
  }
}

}  // namespace
}  // namespace kestrovale::app::commands::preview
