/*
 * Drives the MCP client directly, below the command layer, against a Node child process that
 * exchanges JSON-RPC lines with it over standard streams. The options given to spawn reach the
 * child as one JSON argument and decide which methods it ignores, dies on or answers with raw
 * lines. Test bodies block in run_to_end while the coroutines run on the shared runtime. Requests
 * that must overlap go through start_request, and waiting has to confirm that they are pending
 * before the next step provokes a failure.
 */
#include "src/commands/mcp/mcp_client.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <csignal>
#include <future>

#include "app/commands/mcp/mcp_support.h"
#include "support/expected_support.h"
#include "support/poll_until.h"
#include "support/temp_dir.h"

namespace kestrovale::app::commands::mcp {
namespace {

namespace asio = boost::asio;
using kestrovale::testing::ErrorText;
using kestrovale::testing::live_processes;
using kestrovale::testing::poll_until;
using kestrovale::testing::read_text;
using kestrovale::testing::run_to_end;
using kestrovale::testing::stand_in_config;
using kestrovale::testing::TempDir;
using json = nlohmann::ordered_json;
using std::chrono::milliseconds;

// Bridges a coroutine to a blocking future. The promise is held by value in this frame, so it
// outlives the function that started the coroutine.
asio::awaitable<void> deliver(asio::awaitable<os::Result<json>> task,
                              std::shared_ptr<std::promise<os::Result<json>>> promise) {
  promise->set_value(co_await std::move(task));
}

// Counts the requests still waiting for a reply. The lock is held until the coroutine returns, so
// the size is read while no other holder changes the slots.
asio::awaitable<std::size_t> pending_count(std::shared_ptr<McpServerProcess> server) {
  auto pending = co_await server->pending.lock();
  co_return pending->slots.size();
}

asio::awaitable<pid_t> child_pid(std::shared_ptr<McpServerProcess> server) {
  auto child = co_await server->child.lock();
  co_return child->pid();
}

// Puts a server into the registry by hand, without the start command, so that stop_mcp_server can
// find it by id. An entry already under that id is replaced.
asio::awaitable<void> register_as(std::shared_ptr<McpRuntimeState> state, std::string id,
                                  std::shared_ptr<McpServerProcess> server) {
  auto servers = co_await state->servers.lock();
  servers->insert_or_assign(std::move(id), std::move(server));
}

class McpClientTest : public ::testing::Test {
 protected:
  // The program ignores SIGPIPE at start-up, so that a write to a dead server fails instead.
  McpClientTest() { std::signal(SIGPIPE, SIG_IGN); }

  std::shared_ptr<McpServerProcess> spawn(const json& options) {
    auto server = spawn_mcp_server(stand_in_config("s1", options),
                                   shell::runtime::Runtime::shared().executor());
    // A function that returns a value cannot use ASSERT, so a failed spawn is recorded here and
    // answered with null. Callers must check for null before they use the server.
    EXPECT_TRUE(server.has_value()) << server.error().text;
    return server.has_value() ? *server : nullptr;
  }

  os::Result<json> request(std::shared_ptr<McpServerProcess> server, std::string method,
                           milliseconds limit = milliseconds(30000)) {
    return run_to_end(mcp_request(std::move(server), std::move(method), json::object(), limit));
  }

  // Starts a request without waiting for it.
  std::future<os::Result<json>> start_request(std::shared_ptr<McpServerProcess> server,
                                              std::string method) {
    // Shared because this function returns while the request is still running. The coroutine is
    // detached, so the future is the one way back to its result.
    auto promise = std::make_shared<std::promise<os::Result<json>>>();
    auto future = promise->get_future();
    asio::co_spawn(shell::runtime::Runtime::shared().executor(),
                   deliver(mcp_request(std::move(server), std::move(method), json::object(),
                                       milliseconds(30000)),
                           promise),
                   asio::detached);
    return future;
  }

  bool waiting(const std::shared_ptr<McpServerProcess>& server, std::size_t count) {
    // start_request returns before the request is known to be pending. Tests poll here for the
    // exact number of slots, and get false if it is not reached before the polling gives up.
    return poll_until([&] { return run_to_end(pending_count(server)) == count; });
  }

  TempDir temp_;
};

TEST_F(McpClientTest, WritesSortedLinesAndListsOnlyDeclaredFeatures) {
  const auto record = temp_.path() / "stdin.txt";
  auto server = spawn({{"record", record.string()}, {"capabilities", {{"tools", json::object()}}}});
  ASSERT_NE(server, nullptr);
  EXPECT_OK(run_to_end(mcp_initialize(server)));
  ASSERT_OK_AND_ASSIGN(McpCatalog catalog, run_to_end(mcp_list_catalog(server)));

  // The initialize request takes id 1, the notification carries none, and tools/list takes id 2.
  // Keys are sorted at each level. There is no resources/list or prompts/list line, because the
  // server declared tools alone.
  EXPECT_EQ(
      read_text(record),
      "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"initialize\",\"params\":{\"capabilities\":{},"
      "\"clientInfo\":{\"name\":\"kestrovale-desktop\",\"version\":\"1.0.0\"},"
      "\"protocolVersion\":\"2024-11-05\"}}\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\",\"params\":{}}\n"
      "{\"id\":2,\"jsonrpc\":\"2.0\",\"method\":\"tools/list\",\"params\":{}}\n");
  // Features that were not declared appear as empty arrays with their flag false, so the page
  // finds the same keys whatever the server supports.
  EXPECT_EQ(catalog_json(catalog).dump(),
            "{\"tools\":[{\"name\":\"size\"},{\"name\":\"pid\"}],\"resources\":[],\"prompts\":[],"
            "\"protocolVersion\":\"2024-11-05\",\"transport\":\"stdio\","
            "\"featureSupport\":{\"tools\":true,\"resources\":false,\"prompts\":false}}");
}

TEST_F(McpClientTest, FailsEveryWaitingRequestWhenTheServerExits) {
  auto server = spawn({{"silent", {"wait"}}, {"exitOn", {"quit"}}});
  ASSERT_NE(server, nullptr);
  std::vector<std::future<os::Result<json>>> waiting_requests;
  for (int i = 0; i < 3; ++i) waiting_requests.push_back(start_request(server, "wait"));
  // Without this wait, quit could reach the server first and the three requests would fail as late
  // ones, which is a different path through the client.
  ASSERT_TRUE(waiting(server, 3));

  // The request that triggers the exit is itself waiting for a reply, so four requests fail with
  // the same text.
  EXPECT_THAT(request(server, "quit"), ErrorText("MCP server process exited unexpectedly"));
  for (auto& waiting_request : waiting_requests) {
    EXPECT_THAT(waiting_request.get(), ErrorText("MCP server process exited unexpectedly"));
  }
}

// The stand-in closes its output and keeps reading its input, so writes to it succeed: a later
// request must fail from what the output's end said, not wait out its limit.
TEST_F(McpClientTest, FailsLaterRequestsAtOnceOnceTheOutputHasEnded) {
  auto server = spawn({{"closeOutputOn", {"close"}}});
  ASSERT_NE(server, nullptr);
  auto ended = request(server, "close");
  EXPECT_THAT(ended, ErrorText("MCP server process exited unexpectedly"));
  ASSERT_FALSE(ended.has_value());
  // The error's class is checked apart from its text, since a server's own error message could
  // contain the same words.
  EXPECT_TRUE(is_server_gone(ended.error()));

  auto later = request(server, "tools/list");
  EXPECT_THAT(later, ErrorText("MCP server process exited unexpectedly"));
  ASSERT_FALSE(later.has_value());
  EXPECT_TRUE(is_server_gone(later.error()));
  // A request refused after the end must not leave a slot behind, as no reply would ever clear it.
  EXPECT_EQ(run_to_end(pending_count(server)), 0u);
}

TEST_F(McpClientTest, FailsWaitingRequestsOnALineThatIsNotUtf8) {
  auto server = spawn({{"silent", {"wait"}}, {"raw", {{"bad", {"\u00ff\n"}}}}});
  ASSERT_NE(server, nullptr);
  auto waiting_request = start_request(server, "wait");
  ASSERT_TRUE(waiting(server, 1));

  // A line that cannot be decoded has no id to match, so it fails the request that caused it and
  // the unrelated one alike.
  EXPECT_THAT(request(server, "bad"),
              ErrorText("MCP stdout read failed: stream did not contain valid UTF-8"));
  EXPECT_THAT(waiting_request.get(),
              ErrorText("MCP stdout read failed: stream did not contain valid UTF-8"));
  // Nothing reads the output any more; the server itself still runs.
  auto later = request(server, "tools/list");
  EXPECT_THAT(later, ErrorText("MCP stdout read failed: stream did not contain valid UTF-8"));
  ASSERT_FALSE(later.has_value());
  // Unreadable output is a different class of failure from ended output: later requests fail at
  // once in both cases, but this one does not count as a gone server.
  EXPECT_FALSE(is_server_gone(later.error()));
}

TEST_F(McpClientTest, ReadsRepliesAsTheyComeAndSkipsEverythingElse) {
  struct Case {
    std::string method;
    std::vector<std::string> lines;
    std::optional<json> value;  // nullopt: fails with `error`
    std::string error;
  };
  // In the first case four lines are skipped: plain text, a blank line, an array, and an object
  // whose id belongs to no request. The fifth matches despite the spaces around it. Further down,
  // a missing result reads as null, an error wins over a result beside it, and an id sent as a
  // string does not match the numeric one.
  const std::vector<Case> cases = {
      {"noise",
       {"log text\n", "\n", "[1,2]\n", "{\"id\":-1,\"result\":0}\n",
        "  {\"jsonrpc\":\"2.0\",\"id\":%ID%,\"result\":{\"ok\":1}}   \n"},
       json{{"ok", 1}},
       ""},
      {"crlf", {"{\"jsonrpc\":\"2.0\",\"id\":%ID%,\"result\":2}\r\n"}, json(2), ""},
      {"noResult", {"{\"jsonrpc\":\"2.0\",\"id\":%ID%}\n"}, json(nullptr), ""},
      // Handed on as the server wrote it: keys in their order, a repeated key in its first place
      // with its last value.
      {"keysAsSent",
       {"{\"id\":%ID%,\"result\":{\"b\":1,\"a\":{\"d\":[{\"z\":1,\"y\":2}],\"c\":2},\"b\":3}}\n"},
       json::parse(R"({"b":3,"a":{"d":[{"z":1,"y":2}],"c":2}})"),
       ""},
      {"stringError", {"{\"id\":%ID%,\"error\":\"bad\"}\n"}, std::nullopt, "MCP request failed"},
      {"numericMessage",
       {"{\"id\":%ID%,\"error\":{\"message\":5}}\n"},
       std::nullopt,
       "MCP request failed"},
      {"errorAndResult",
       {"{\"id\":%ID%,\"error\":{\"message\":\"boom\"},\"result\":1}\n"},
       std::nullopt,
       "boom"},
      {"stringId",
       {"{\"id\":\"%ID%\",\"result\":1}\n"},
       std::nullopt,
       "MCP request timed out after 500ms: stringId"},
  };
  json raw = json::object();
  // Each method name is also the key of its scripted lines, so one server can serve the whole
  // table. %ID% stands for the id of the request being answered.
  for (const Case& c : cases) raw[c.method] = c.lines;
  auto server = spawn({{"raw", raw}});
  ASSERT_NE(server, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Only the reply that never matches waits out its limit; the others get room on a busy machine.
    const bool times_out = c.error.starts_with("MCP request timed out");
    auto reply = request(server, c.method, times_out ? milliseconds(500) : milliseconds(30000));
    if (c.value.has_value()) {
      ASSERT_OK(reply);
      // Compared as text, so that key order counts and 2 would differ from 2.0.
      EXPECT_EQ(reply->dump(), c.value->dump());
    } else {
      EXPECT_THAT(reply, ErrorText(c.error));
    }
  }
}

TEST_F(McpClientTest, AnswersAfterTheServerLogsAMebibyteToStderr) {
  // 1,048,576 bytes is far more than a Linux pipe holds by default (64 KiB). If nobody drained
  // stderr, the server could block while logging and never answer.
  auto server = spawn({{"stderrBytes", 1'048'576}});
  ASSERT_NE(server, nullptr);
  EXPECT_OK(run_to_end(mcp_initialize(server)));
  EXPECT_OK(request(server, "tools/list"));
}

TEST_F(McpClientTest, TurnsOffAFeatureWhoseListNeverComes) {
  auto server = spawn({{"capabilities", {{"tools", json::object()}, {"resources", json::object()}}},
                       {"silent", {"resources/list"}}});
  ASSERT_NE(server, nullptr);
  EXPECT_OK(run_to_end(mcp_initialize(server)));
  // Listing must succeed although resources/list gets no reply. The test therefore lasts as long
  // as the client's limit for that list.
  ASSERT_OK_AND_ASSIGN(McpCatalog catalog, run_to_end(mcp_list_catalog(server)));
  EXPECT_TRUE(catalog.resources.empty());
  EXPECT_FALSE(catalog.feature_support.resources);
  EXPECT_TRUE(catalog.feature_support.tools);
}

TEST_F(McpClientTest, StopEndsTheWholeProcessGroupAndFailsWaitingRequests) {
  const auto grandchild = temp_.path() / "grandchild.pid";
  auto state = std::make_shared<McpRuntimeState>();
  auto server = spawn({{"silent", {"wait"}}, {"grandchild", grandchild.string()}});
  ASSERT_NE(server, nullptr);
  // The grandchild must exist before the stop. Otherwise the process scan at the end could pass
  // without having tested it.
  ASSERT_TRUE(poll_until([&] { return !read_text(grandchild).empty(); }));
  // Compared with process group numbers below, so the test takes the child to be the leader of its
  // own group.
  const pid_t group = run_to_end(child_pid(server));
  kestrovale::testing::run_awaitable(register_as(state, "s1", server));
  auto waiting_request = start_request(server, "wait");
  ASSERT_TRUE(waiting(server, 1));
  // Drops the test body's own reference, so that it plays no part in keeping the server alive
  // through the stop.
  server.reset();

  kestrovale::testing::run_awaitable(stop_mcp_server(*state, "s1"));
  EXPECT_THAT(waiting_request.get(), ErrorText("Server is being stopped"));
  // Processes end some time after they are signalled, hence the polling. A single survivor in the
  // group is enough to keep it waiting.
  EXPECT_TRUE(poll_until([group] {
    for (const auto& process : live_processes()) {
      if (process.group == group) return false;
    }
    return true;
  }));
  // Stopping again, or an id never registered, changes nothing.
  kestrovale::testing::run_awaitable(stop_mcp_server(*state, "s1"));
}

}  // namespace
}  // namespace kestrovale::app::commands::mcp
