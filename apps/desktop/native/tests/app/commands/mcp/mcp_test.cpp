/*
 * Sends the MCP commands through the router as JSON payloads and checks the answers the page would
 * receive. The fixture shares its McpRuntimeState with the router, so tests can look behind the
 * commands: an unchanged server pointer means the server was kept, a new one that it was replaced,
 * and null that it is no longer registered. A server has to be started under an id before its
 * tools can be executed. The restart window is also tested alone, with times passed in instead of
 * waited for.
 */
#include "src/commands/mcp/mcp.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <future>
#include <set>

#include "app/commands/mcp/mcp_support.h"
#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "support/captured_log.h"
#include "support/expected_support.h"
#include "support/poll_until.h"
#include "support/route_call.h"
#include "support/temp_dir.h"

namespace kestrovale::app::commands::mcp {
namespace {

namespace asio = boost::asio;
using kestrovale::testing::CapturedLog;
using kestrovale::testing::live_processes;
using kestrovale::testing::poll_until;
using kestrovale::testing::read_text;
using kestrovale::testing::run_to_end;
using kestrovale::testing::TempDir;
using json = nlohmann::ordered_json;
using std::chrono::seconds;

using Answer = kestrovale::testing::RoutedAnswer;

asio::awaitable<std::shared_ptr<McpServerProcess>> registered(
    std::shared_ptr<McpRuntimeState> state, std::string id) {
  auto servers = co_await state->servers.lock();
  auto found = servers->find(id);
  // The shared pointer is copied while the lock is held, so the caller can go on using the server
  // after the lock is released. An unknown id gives null.
  co_return found == servers->end() ? nullptr : found->second;
}

// Drives the MCP commands through the router as the page calls them, with the state registered
// as start-up registers it.
class McpTest : public ::testing::Test {
 protected:
  // The program ignores SIGPIPE at start-up, so that a write to a dead server fails instead.
  McpTest() {
    std::signal(SIGPIPE, SIG_IGN);
    // A constructor cannot use ASSERT, so a failure to register the state is only recorded and the
    // test goes on.
    EXPECT_TRUE(states_->manage(state_).has_value());
    register_mcp_commands(router_);
  }

  ~McpTest() override {
    // These are the ids the tests start servers under; a test that uses another must add it here,
    // or its child process may outlive the test. Stopping an id that is not registered succeeds,
    // so the list needs no conditions.
    for (const std::string id : {"s1", "s2", "ref", "c1"}) {
      call("mcp_stop_server", {{"serverId", id}});
    }
  }

  std::future<Answer> start(std::string name, json payload) {
    // Returns at once, which lets a test have two commands in flight. The call helper waits for
    // the answer.
    return testing::start_call(router_, std::move(name), std::move(payload));
  }

  Answer call(std::string name, json payload) {
    return start(std::move(name), std::move(payload)).get();
  }

  json stand_in(std::string id, const json& options) const {
    // The same launch as stand_in_config, but as the JSON the page would send, so that parsing and
    // the launch policy are tested too.
    return {{"serverId", std::move(id)},
            {"command", "node"},
            {"args", {KESTROVALE_MCP_STAND_IN, options.dump()}},
            {"trusted", true}};
  }

  Answer start_server(const json& config) { return call("mcp_start_server", {{"config", config}}); }

  Answer execute(std::string id, std::string tool, json args) {
    return call("mcp_execute_tool", {{"serverId", id}, {"toolName", tool}, {"args", args}});
  }

  std::shared_ptr<McpServerProcess> server(std::string id) {
    return run_to_end(registered(state_, std::move(id)));
  }

  TempDir temp_;
  std::shared_ptr<McpRuntimeState> state_ = std::make_shared<McpRuntimeState>();
  std::shared_ptr<shell::StateRegistry> states_ = std::make_shared<shell::StateRegistry>();
  Router router_{states_, nullptr, shell::runtime::Runtime::shared().executor()};
};

TEST_F(McpTest, RefusesConfigsOutsideTheLaunchPolicyAndLeavesTheRegistryAlone) {
  ASSERT_TRUE(start_server(stand_in("s1", json::object())).ok);
  // Most of the refused configs reuse this id. The pointer must stay the same, which shows that a
  // config is refused before the running server is touched.
  const auto running = server("s1");
  struct Case {
    json config;
    std::string error;
  };
  // The first two configs also lack any approval, so their errors show that the id and the command
  // are checked before trust. The docker case has local approval and is still refused: approval
  // does not widen the list of commands.
  const std::vector<Case> cases = {
      {{{"serverId", "my_server"}, {"command", "npx"}},
       "Invalid MCP server ID. Use only letters, numbers, and hyphens"},
      {{{"serverId", "s1"}, {"command", "   "}}, "MCP command is required"},
      {{{"serverId", "s1"}, {"command", "bin/npx"}, {"trusted", true}},
       "MCP command must be an allowlisted executable name, not a path"},
      {{{"serverId", "s1"}, {"command", "deno"}, {"trusted", true}},
       "MCP command is not allowlisted: deno"},
      {{{"serverId", "s1"},
        {"command", "docker"},
        {"source", "local"},
        {"localApprovalGranted", true}},
       "MCP command is not allowlisted: docker"},
      {{{"serverId", "s1"}, {"command", "node"}, {"source", "local"}},
       "MCP server start requires trusted catalog config or explicit local approval"},
      {{{"serverId", "s1"}, {"command", "node"}, {"trusted", true}, {"env", {{"PATH", "/x"}}}},
       "MCP env key \"PATH\" is not allowlisted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.dump());
    const Answer answer = start_server(c.config);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error);
    EXPECT_EQ(server("s1"), running);
  }

  json allowed_env = stand_in("s2", json::object());
  // The other side of the environment rule: these four names are accepted, where PATH was refused
  // above.
  allowed_env["env"] = {{"MCP_DEBUG", "1"},
                        {"NODE_ENV", "test"},
                        {"npm_config_registry", "http://127.0.0.1:9"},
                        {"GITHUB_TOKEN", "t"}};
  EXPECT_TRUE(start_server(allowed_env).ok);
}

TEST_F(McpTest, StartsTheReferenceServerAndPassesItOnlyTheBaseEnvironment) {
  // Set in this process before the start, so that the server would inherit it if the environment
  // were passed on whole.
  setenv("FOO_SECRET", "1", 1);
  const json config = {{"serverId", "ref"},
                       {"command", "node"},
                       {"args", {KESTROVALE_MCP_REFERENCE_SERVER, "stdio"}},
                       {"env", {{"MCP_DEBUG", "1"}}},
                       {"trusted", true}};
  const Answer started = start_server(config);
  ASSERT_TRUE(started.ok) << started.value;
  EXPECT_EQ(started.value["serverId"], "ref");
  const json& catalog = started.value["catalog"];
  EXPECT_EQ(catalog["protocolVersion"], "2024-11-05");
  EXPECT_EQ(catalog["transport"], "stdio");
  EXPECT_EQ(catalog["featureSupport"],
            (json{{"tools", true}, {"resources", true}, {"prompts", true}}));
  std::set<std::string> tools;
  for (const json& tool : catalog["tools"]) tools.insert(tool["name"]);
  // Only one known tool is looked for, so the reference server may offer others without breaking
  // the test.
  EXPECT_TRUE(tools.contains("echo"));

  const Answer echoed = execute("ref", "echo", {{"message", "hi"}});
  ASSERT_TRUE(echoed.ok) << echoed.value;
  // The result as the server wrote it.
  EXPECT_EQ(echoed.text, R"({"content":[{"type":"text","text":"Echo: hi"}]})");

  const Answer environment = execute("ref", "get-env", json::object());
  ASSERT_TRUE(environment.ok) << environment.value;
  // The tool answers with its environment as JSON text inside the first content item, so that text
  // needs a parse of its own.
  const json seen = json::parse(environment.value["content"][0]["text"].get<std::string>());
  // The configured variable is always expected, the base names only where this machine sets them.
  // With just PATH and HOME set, the expected set is HOME, MCP_DEBUG and PATH.
  std::set<std::string> expected = {"MCP_DEBUG"};
  for (const char* name : {"PATH", "HOME", "USER", "USERNAME", "TMPDIR", "TMP", "TEMP"}) {
    if (std::getenv(name) != nullptr) expected.insert(name);
  }
  std::set<std::string> names;
  for (const auto& [name, value] : seen.items()) names.insert(name);
  // Equality of the whole sets, not mere inclusion, is what catches a leaked variable such as
  // FOO_SECRET.
  EXPECT_EQ(names, expected);
  unsetenv("FOO_SECRET");
}

TEST_F(McpTest, StartAnswersTheServerIdAndTheCatalogInTheirRecordsOrder) {
  const Answer started = start_server(stand_in("s2", json::object()));
  ASSERT_TRUE(started.ok) << started.value;
  // Compared as text because the order of the keys is part of what is promised: the id first, then
  // the catalog with its lists ahead of the version, transport and flags.
  EXPECT_EQ(started.text,
            R"({"serverId":"s2","catalog":{"tools":[{"name":"size"},{"name":"pid"}],)"
            R"("resources":[],"prompts":[],"protocolVersion":"2024-11-05","transport":"stdio",)"
            R"("featureSupport":{"tools":true,"resources":false,"prompts":false}}})");
}

TEST_F(McpTest, PassesToolsAndResultsOnWithTheirKeysInTheServersOrder) {
  // The keys are deliberately out of alphabetical order (inputSchema before description, b before
  // a, y before x), so a sorting map anywhere on the way would show. The newline is a separate
  // ordinary literal because a raw string would keep the backslash.
  const json raw = {{"tools/list",
                     {R"({"jsonrpc":"2.0","id":%ID%,"result":{"tools":[{"name":"z","inputSchema":)"
                      R"({"type":"object","properties":{"b":{},"a":{}}},"description":"d"}]}})"
                      "\n"}},
                    {"tools/call",
                     {R"({"jsonrpc":"2.0","id":%ID%,"result":{"structuredContent":{"y":1,"x":2},)"
                      R"("content":[{"type":"text","text":"t"}]}})"
                      "\n"}}};
  const Answer started = start_server(stand_in("s1", {{"raw", raw}}));
  ASSERT_TRUE(started.ok) << started.value;
  EXPECT_EQ(started.value["catalog"]["tools"].dump(),
            R"([{"name":"z","inputSchema":{"type":"object","properties":{"b":{},"a":{}}},)"
            R"("description":"d"}])");
  const Answer called = execute("s1", "z", json::object());
  ASSERT_TRUE(called.ok) << called.value;
  EXPECT_EQ(called.text,
            R"({"structuredContent":{"y":1,"x":2},"content":[{"type":"text","text":"t"}]})");
}

TEST_F(McpTest, AnswersToolResultsUpToOneMebibyteAndPassesToolErrorsOn) {
  EXPECT_EQ(execute("nope", "size", json::object()).value, "MCP server 'nope' is not registered");
  const Answer stop_unknown = call("mcp_stop_server", {{"serverId", "nope"}});
  EXPECT_TRUE(stop_unknown.ok);
  // Stopping an unknown server is a success with a null answer, while executing a tool on one is
  // an error.
  EXPECT_EQ(stop_unknown.value, nullptr);

  ASSERT_TRUE(start_server(stand_in("s1", json::object())).ok);
  const auto running = server("s1");
  const Answer exact = execute("s1", "size", {{"bytes", 1'048'576}});
  ASSERT_TRUE(exact.ok) << exact.value;
  // The limit applies to the result as JSON text, quotes included: 1,048,574 characters plus two
  // quotes make 1,048,576 bytes, which is just allowed. One byte more is refused.
  EXPECT_EQ(exact.value.get<std::string>().size(), 1'048'574u);
  EXPECT_EQ(execute("s1", "size", {{"bytes", 1'048'577}}).value,
            "MCP tool output exceeds 1MB limit (got 1048577 bytes)");
  const Answer failed = execute("s1", "missing", json::object());
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "Unknown tool: missing");
  // Neither an oversized result nor a tool's own error replaces the server.
  EXPECT_EQ(server("s1"), running);

  EXPECT_TRUE(call("mcp_stop_server", {{"serverId", "s1"}}).ok);
  // A stopped server is forgotten, so a later call is refused and does not bring it back.
  EXPECT_EQ(execute("s1", "size", {{"bytes", 2}}).value, "MCP server 's1' is not registered");
}

// Each call finds the server that the previous call's restart left dead. A server that ends its
// output but still reads its input takes every write: only the end of its output can tell that
// the call would otherwise wait out the whole limit ("MCP request timed out after 30000ms").
TEST_F(McpTest, RestartsADeadServerAtMostThreeTimesInTheWindow) {
  for (const char* death : {"exitOn", "closeOutputOn"}) {
    SCOPED_TRACE(death);
    // The server dies on tools/call alone, so it gets through start-up each time. In the second
    // round the same id is started afresh, and three restarts must be possible again although the
    // first round used them up.
    ASSERT_TRUE(start_server(stand_in("c1", {{death, {"tools/call"}}})).ok);
    for (int i = 1; i <= 3; ++i) {
      SCOPED_TRACE(i);
      const auto before = server("c1");
      const Answer answer = execute("c1", "pid", json::object());
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.value, "MCP server process exited unexpectedly");
      // The call still fails, but a different pointer shows that a restart took place.
      EXPECT_NE(server("c1"), before);
    }
    // The fourth call meets the limit and reports it in place of the exit error.
    EXPECT_EQ(execute("c1", "pid", json::object()).value,
              "MCP server 'c1' exceeded 3 restarts in 10-minute window");
  }
}

TEST_F(McpTest, PassesOnAToolErrorThatReadsLikeADeadServerWithoutRestarting) {
  const json raw = {{"tools/call",
                     {"{\"jsonrpc\":\"2.0\",\"id\":%ID%,\"error\":{\"message\":"
                      "\"MCP server process exited unexpectedly: Broken pipe\"}}\n"}}};
  ASSERT_TRUE(start_server(stand_in("s1", {{"raw", raw}})).ok);
  const auto running = server("s1");
  const Answer answer = execute("s1", "pid", json::object());
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "MCP server process exited unexpectedly: Broken pipe");
  // The server is alive and merely sent these words. The same pointer shows that the decision to
  // restart does not rest on the text of an error.
  EXPECT_EQ(server("s1"), running);
}

TEST(McpRestartWindowTest, CountsThreeRestartsAndStartsAgainAfterTenMinutes) {
  const Clock::time_point start = Clock::now();
  // The window opens at start with no restarts counted. Those at 1, 2 and 3 seconds fill it, and
  // at 599 seconds it still refuses. At exactly 600 seconds a new window opens there, with that
  // restart as its first.
  McpRestartWindow window{start, 0};
  for (int i = 1; i <= 3; ++i) EXPECT_OK(count_restart(window, start + seconds(i), "c1"));
  EXPECT_THAT(
      count_restart(window, start + seconds(599), "c1"),
      kestrovale::testing::ErrorText("MCP server 'c1' exceeded 3 restarts in 10-minute window"));
  EXPECT_OK(count_restart(window, start + seconds(600), "c1"));
  EXPECT_EQ(window.restart_count, 1u);
  EXPECT_EQ(window.window_start, start + seconds(600));
}

TEST_F(McpTest, LeavesOneRegisteredServerWhenTwoStartsOfAnIdRace) {
  // The path is part of the child's arguments, so it marks this test's servers among all the
  // processes of the machine.
  const std::string marker = (temp_.path() / "race").string();
  const json config = stand_in("s1", {{"pidFile", marker}});
  auto first = start("mcp_start_server", {{"config", config}});
  auto second = start("mcp_start_server", {{"config", config}});
  // Both answers are ignored, since either start may lose the race. What matters is the state they
  // leave.
  first.get();
  second.get();
  const Answer pid = execute("s1", "pid", json::object());
  ASSERT_TRUE(pid.ok) << pid.value;
  std::vector<pid_t> running;
  ASSERT_TRUE(poll_until([&] {
    // The lambda runs once per poll, so what the previous scan found must go.
    running.clear();
    for (const auto& process : live_processes()) {
      // The server's exec guard holds the same arguments.
      const bool guard = process.command_line.find("kestrovale-exec-guard") != std::string::npos;
      if (!guard && process.command_line.find(marker) != std::string::npos) {
        running.push_back(process.pid);
      }
    }
    return running.size() == 1;
  }));
  // The survivor must also be the registered server: the pid tool answered through the registry,
  // and its pid has to match the process found.
  EXPECT_EQ(running.front(), pid.value["pid"].get<pid_t>());
}

TEST_F(McpTest, StopsTheRunningServerOfAnIdBeforeSpawningItsSuccessor) {
  const auto pid_file = temp_.path() / "first.pid";
  const auto probe = temp_.path() / "probe.txt";
  // The first server writes its pid to a file. The second checks that pid when it comes up and
  // records whether the process is still there.
  ASSERT_TRUE(start_server(stand_in("s1", {{"pidFile", pid_file.string()}})).ok);
  ASSERT_TRUE(start_server(stand_in("s1", {{"probePidFile", pid_file.string()},
                                           {"probeResult", probe.string()}}))
                  .ok);
  // Read without polling, so the test relies on the probe being written before the second start
  // answers.
  EXPECT_EQ(read_text(probe), "dead");
}

TEST_F(McpTest, StopAllEndsEveryRegisteredServer) {
  // Both pid files begin with this text, so one scan finds either server. Unlike the race test,
  // this one does not leave the exec guards out, so they must be gone too.
  const std::string marker = (temp_.path() / "stop-all").string();
  ASSERT_TRUE(start_server(stand_in("s1", {{"pidFile", marker + "-1"}})).ok);
  ASSERT_TRUE(start_server(stand_in("s2", {{"pidFile", marker + "-2"}})).ok);
  testing::run_awaitable(stop_all_mcp_servers(*state_));
  EXPECT_EQ(server("s1"), nullptr);
  EXPECT_EQ(server("s2"), nullptr);
  EXPECT_TRUE(poll_until([&] {
    for (const auto& process : live_processes()) {
      if (process.command_line.find(marker) != std::string::npos) return false;
    }
    return true;
  }));
}

TEST_F(McpTest, WarnsAndGoesOnWhenInitializeIsNeverAnswered) {
  // Must exist before the start, so that the warning falls within the capture.
  CapturedLog log;
  const Answer started = start_server(stand_in("s1", {{"silent", {"initialize"}}}));
  ASSERT_TRUE(started.ok) << started.value;
  const json& catalog = started.value["catalog"];
  // The version comes from the initialize reply, so it stays null. With no declared capabilities
  // to go by, tools are still listed and the other two features are off.
  EXPECT_EQ(catalog["protocolVersion"], nullptr);
  EXPECT_EQ(catalog["featureSupport"],
            (json{{"tools", true}, {"resources", false}, {"prompts", false}}));
  // Without this flag, a log that lacks the warning would pass, as the checks in the loop would
  // never run.
  bool warned = false;
  for (const json& event : log.events()) {
    if (event["fields"]["message"] != "MCP initialize failed; continuing") continue;
    warned = true;
    EXPECT_EQ(event["level"], "WARN");
    EXPECT_EQ(event["target"], "kestrovale_desktop::commands::mcp");
    EXPECT_EQ(event["fields"]["server_id"], "s1");
    EXPECT_EQ(event["fields"]["error"], "MCP request timed out after 30000ms: initialize");
  }
  EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace kestrovale::app::commands::mcp
