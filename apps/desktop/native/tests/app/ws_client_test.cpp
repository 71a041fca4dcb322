/*
 * Pins the websocket client, from the text of its hello to its behaviour on a live connection. The
 * first tests build the hello from options, environment and a fixed time, with no network. The
 * others spawn a client against a test gateway and compare what reaches the gateway, the channel
 * and the log. The client works in a background task, so they wait for a count or a condition
 * before they compare. A client does not dial again: it sends a "reconnecting" record and ends,
 * and the receiver has to start a new one.
 */
#include "src/ws_client.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "shell/runtime/runtime.h"
#include "support/captured_log.h"
#include "support/expected_support.h"
#include "support/poll_until.h"
#include "support/recording_channel.h"
#include "support/test_gateway.h"

namespace kestrovale::app::ws_client {
namespace {

using kestrovale::testing::CapturedLog;
using kestrovale::testing::poll_until;
using kestrovale::testing::RecordingChannel;
using kestrovale::testing::TestGateway;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

using Messages = std::vector<RecordingChannel::Message>;

// ordered_json compares the order of keys too, so these equal only records that have "kind" before
// "status".
const json kConnecting = {{"kind", "status"}, {"status", "connecting"}};
const json kConnected = {{"kind", "status"}, {"status", "connected"}};
const json kReconnecting = {{"kind", "status"}, {"status", "reconnecting"}};

// The default address serves the hello tests, which never connect; tests that spawn a client pass
// their own. Session token, last sequence number, resuming flag and workspace stay unset, so each
// test adds just what it is about.
WsConnectOpts base_opts(std::string url = "ws://127.0.0.1:1/ws") {
  WsConnectOpts opts;
  opts.url = std::move(url);
  opts.token = "t";
  opts.device_id = "d";
  opts.platform = "linux";
  opts.client_version = "0.1.20";
  return opts;
}

os::SystemTime fixed_time() {
  using namespace std::chrono;
  // The quarter second shows that the timestamp carries exactly three decimals: ".250" and not
  // ".25".
  return sys_days{2025y / January / 31} + 14h + 3min + 7s + 250ms;
}

// ---------------------------------------------------------------------------------------------
// The hello.

struct HelloCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can't capture anything.
  void (*adjust)(WsConnectOpts&);
  HelloEnvironment environment;
  // The hello without "capabilities", "metadata" and "timestamp", which are the same for all.
  const char* want;
};

TEST(WsHelloTest, WritesItsKeysInWireOrderAndLeavesOutWhatIsNotGiven) {
  // Being set is what counts, not being non-empty: an empty session token, an empty OS version and
  // a sequence number of 0 are all sent.
  const HelloCase cases[] = {
      {"Minimal",
       [](WsConnectOpts&) {},
       {},
       R"({"type":"hello","role":"desktop_app","token":"t","deviceId":"d","platform":"linux",)"
       R"("clientVersion":"0.1.20"})"},
      {"SessionTokenImpliesResuming",
       [](WsConnectOpts& o) { o.session_token = "s"; },
       {},
       R"({"type":"hello","role":"desktop_app","token":"t","sessionToken":"s","resuming":true,)"
       R"("deviceId":"d","platform":"linux","clientVersion":"0.1.20"})"},
      {"ResumingFalseIsKept",
       [](WsConnectOpts& o) {
         o.session_token = "s";
         // Resuming follows from a session token only while the option is unset. An explicit false
         // stays false.
         o.resuming = false;
       },
       {},
       R"({"type":"hello","role":"desktop_app","token":"t","sessionToken":"s","resuming":false,)"
       R"("deviceId":"d","platform":"linux","clientVersion":"0.1.20"})"},
      {"LastSeqZeroIsSent",
       [](WsConnectOpts& o) { o.last_seq = 0; },
       {},
       R"({"type":"hello","role":"desktop_app","token":"t","lastSeq":0,"deviceId":"d",)"
       R"("platform":"linux","clientVersion":"0.1.20"})"},
      {"EverythingGiven",
       [](WsConnectOpts& o) {
         o.session_token = "";
         // The largest 64-bit unsigned value, 2^64 - 1. It would lose digits as a double and turn
         // negative as a signed number, so it must be written as an unsigned integer.
         o.last_seq = 18446744073709551615u;
         o.resuming = true;
         o.workspace_root = "/w";
         o.workspace_id = "w-1";
       },
       {.os_version = "", .shell = "zsh"},
       R"({"type":"hello","role":"desktop_app","token":"t","sessionToken":"",)"
       R"("lastSeq":18446744073709551615,"resuming":true,"deviceId":"d","platform":"linux",)"
       R"("osVersion":"","shell":"zsh","clientVersion":"0.1.20","workspaceRoot":"/w"})"},
  };
  for (const HelloCase& c : cases) {
    SCOPED_TRACE(c.name);
    WsConnectOpts opts = base_opts();
    c.adjust(opts);
    ASSERT_OK_AND_ASSIGN(const std::string text, hello_text(opts, c.environment, fixed_time()));
    // Parsed with ordered_json so that the dump below has the keys in the order they were sent.
    // The plain json type would sort them and hide a change of order.
    auto hello = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(hello["timestamp"], "2025-01-31T14:03:07.250+00:00");
    hello.erase("capabilities");
    hello.erase("timestamp");
    // A copy and not a reference, because the entry is erased from the hello right after and is
    // still needed for the last check.
    const auto metadata = hello["metadata"];
    hello.erase("metadata");
    EXPECT_EQ(hello.dump(), c.want);
    // The workspace id goes into the metadata, unlike the workspace root, which is a key of the
    // hello itself.
    EXPECT_EQ(metadata.contains("workspaceId"), opts.workspace_id.has_value());
  }
}

TEST(WsHelloTest, ListsTheCapabilitiesAndEndsWithTheTimestamp) {
  WsConnectOpts opts = base_opts();
  opts.workspace_id = "w-1";
  ASSERT_OK_AND_ASSIGN(const std::string text, hello_text(opts, {}, fixed_time()));
  // Compares the rest of the text as it is, which pins the order of the lists and that nothing
  // follows the timestamp. If the key were missing, substr would throw and fail the test.
  const std::string tail = text.substr(text.find(R"(,"capabilities")"));
  EXPECT_EQ(tail,
            R"(,"capabilities":["chat","stream","plan_mode","tool_approval","batch_approval",)"
            R"("terminal","brainstorm","tdd","verification","cascade","checkpoint","cloud_agent",)"
            R"("file_diff","preview","browser","mcp"],"metadata":{"runtimeCapabilities":)"
            R"(["workspace_files","workspace_search","workspace_terminal","workspace_git",)"
            R"("workspace_preview","workspace_browser","workspace_mcp"],"workspaceId":"w-1"},)"
            R"("timestamp":"2025-01-31T14:03:07.250+00:00"})");
}

// A path ending in a slash has an empty last segment, so "/bin/" gives a shell that is present but
// empty. Bytes that are not UTF-8, such as c3 followed by 28, count as if the variable were unset,
// since they could not be written as JSON.
TEST(WsHelloTest, TakesTheShellsLastPathSegmentAndOnlyValidText) {
  struct Case {
    const char* shell;       // nullptr: unset
    const char* os_version;  // nullptr: unset
    std::optional<std::string> want_shell;
    std::optional<std::string> want_os_version;
  };
  const Case cases[] = {
      {"/usr/bin/zsh", nullptr, "zsh", std::nullopt},
      {"fish", "", "fish", ""},
      {"/bin/", "Debian 12", "", "Debian 12"},
      {nullptr, "\xff\xfe", std::nullopt, std::nullopt},
      {"/bin/\xc3\x28", nullptr, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell == nullptr ? "unset" : c.shell);
    // These changes last for the whole process, and the last row leaves an invalid SHELL behind.
    // Tests that depend on the variables have to set them first, as WsClientTest does.
    if (c.shell != nullptr)
      setenv("SHELL", c.shell, 1);
    else
      unsetenv("SHELL");
    if (c.os_version != nullptr)
      setenv("OS_VERSION", c.os_version, 1);
    else
      unsetenv("OS_VERSION");
    const HelloEnvironment environment = hello_environment();
    EXPECT_EQ(environment.shell, c.want_shell);
    EXPECT_EQ(environment.os_version, c.want_os_version);
  }
}

TEST(WsReconnectDelayTest, DoublesFromHalfASecondAndStopsAtThirtySeconds) {
  // The delay is 500 ms times 2^attempt: attempt 5 gives 16000, attempt 6 would give 32000 and is
  // cut to 30000. Attempt 40 checks that the cap also holds where doubling would overflow 32 bits.
  const std::pair<unsigned, long> cases[] = {{0, 500},   {1, 1000},  {2, 2000},  {5, 16000},
                                             {6, 30000}, {7, 30000}, {40, 30000}};
  for (const auto& [attempt, want] : cases) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(reconnect_delay(attempt).count(), want);
  }
}

// ---------------------------------------------------------------------------------------------
// Against the test gateway.

class WsClientTest : public ::testing::Test {
 protected:
  WsClientTest() {
    // The client reads these when it builds its hello, so they are fixed before any client starts.
    // The list of keys in the first hello test has "shell" but no "osVersion" because of this.
    setenv("SHELL", "/usr/bin/zsh", 1);
    unsetenv("OS_VERSION");
  }

  // Tasks log until they end; the captured log must outlive them.
  ~WsClientTest() override {
    // The clients are locals of the test bodies, so their handles are gone by now and the tasks
    // are on their way out. The members are destroyed only after this body.
    EXPECT_TRUE(poll_until([] { return live_client_tasks_for_testing() == 0; }));
  }

  // The client reports to whichever channel channel_ holds at this moment. A test that runs
  // several clients replaces channel_ first, so that each one's records count from zero.
  std::shared_ptr<WsClient> start(WsConnectOpts opts) {
    return WsClient::spawn(std::move(opts), shell::Channel(7, channel_),
                           shell::runtime::Runtime::shared().executor());
  }

  std::shared_ptr<WsClient> start_with_gateway() {
    // The gateway lists connections as they come, so this count is how wait_for_frames finds the
    // latest one. A client started on the gateway by other means would put the two out of step.
    ++connections_;
    return start(base_opts(gateway_.ws_url()));
  }

  // Waits until the connection of the latest start_with_gateway() has sent `count` frames (the
  // hello included).
  json wait_for_frames(std::size_t count) {
    // Lives outside the lambda so that a wait that times out can print the connection as it was
    // last seen.
    json connection;
    EXPECT_TRUE(poll_until([&] {
      const json all = gateway_.ws_connections();
      // The client may not have connected yet, and indexing a constant json array past its end is
      // undefined.
      if (all.size() < connections_) return false;
      connection = all[connections_ - 1];
      return connection["frames"].size() >= count;
    })) << connection.dump();
    return connection;
  }

  bool log_has(std::string_view message) const {
    for (const json& event : log_.events()) {
      if (event["fields"]["message"] == message) return true;
    }
    return false;
  }

  std::vector<json> events() const { return channel_->values(); }

  CapturedLog log_;
  TestGateway gateway_;
  std::shared_ptr<RecordingChannel> channel_ = std::make_shared<RecordingChannel>();
  std::size_t connections_ = 0;
};

bool has_value(const Messages& messages, const json& value) {
  for (const auto& m : messages) {
    if (m.value == value) return true;
  }
  return false;
}

TEST_F(WsClientTest, SendsTheHelloFirstThenQueuedTextsInOrderWithABareUpgrade) {
  auto client = start_with_gateway();
  // Sent right after the spawn, without waiting for the connection. Such texts are kept until the
  // client is connected and must not overtake the hello.
  EXPECT_OK(client->send(R"({"type":"one"})"));
  EXPECT_OK(client->send("not json, sent as is"));
  const json connection = wait_for_frames(3);

  const json& hello = connection["hello"];
  // Parsed from the frame's raw text, to compare the keys in the order they had on the wire.
  const auto first_frame =
      nlohmann::ordered_json::parse(connection["frames"][0]["data"].get<std::string>());
  std::vector<std::string> keys;
  for (const auto& [key, value] : first_frame.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"type", "role", "token", "deviceId", "platform", "shell",
                                      "clientVersion", "capabilities", "metadata", "timestamp"}));
  EXPECT_EQ(hello["shell"], "zsh");
  EXPECT_EQ(hello["capabilities"].size(), 16u);
  EXPECT_EQ(hello["metadata"]["runtimeCapabilities"].size(), 7u);
  EXPECT_TRUE(hello["timestamp"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(connection["frames"][1], (json{{"kind", "text"}, {"data", R"({"type":"one"})"}}));
  EXPECT_EQ(connection["frames"][2], (json{{"kind", "text"}, {"data", "not json, sent as is"}}));
  EXPECT_EQ(connection["path"], "/ws");

  std::vector<std::string> header_names;
  for (const auto& [name, value] : connection["headers"].items()) header_names.push_back(name);
  // Sorted because only the set of headers matters. The list is complete: a further one, such as
  // an origin or an offered extension, would fail the comparison.
  std::sort(header_names.begin(), header_names.end());
  EXPECT_EQ(header_names, (std::vector<std::string>{"connection", "host", "sec-websocket-key",
                                                    "sec-websocket-version", "upgrade"}));
  EXPECT_EQ(connection["headers"]["host"], fmt::format("127.0.0.1:{}", gateway_.port()));
  EXPECT_EQ(events(), (std::vector<json>{kConnecting, kConnected}));
  EXPECT_TRUE(log_has("ws connected"));
}

TEST_F(WsClientTest, ForwardsEachTextFrameAsItsValueAndIgnoresBinaryFrames) {
  auto client = start_with_gateway();
  // The hello's arrival proves that the gateway has a connection to send its frames on.
  wait_for_frames(1);
  // One level deeper than is accepted: the frame with 129 nested arrays gives an error record, the
  // one with 128 a message.
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  gateway_.ws_actions({{"actions",
                        {{{"text", "42"}},
                         {{"text", "not json"}},
                         {{"binary", "AAEC"}},
                         {{"text", R"({"b":{"d":1,"c":2},"a":1,"a":[true,null]})"}},
                         {{"text", deep}},
                         {{"text", std::string(128, '[') + std::string(128, ']')}},
                         {{"text", R"("last")"}}}}});
  // Two status records and one for each of the six text frames. The binary frame adds none, which
  // is why "last" is found at index 7.
  ASSERT_TRUE(channel_->wait_for_count(8));
  const std::vector<json> got = events();
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[2], (json{{"kind", "message"}, {"data", 42}}));
  // Records are written with their kind first.
  const Messages raw = channel_->messages();
  EXPECT_EQ(raw[0].text, R"({"kind":"status","status":"connecting"})");
  EXPECT_EQ(raw[2].text, R"({"kind":"message","data":42})");
  // Passed on as the gateway wrote it: keys in their order, a repeated key in its first place
  // with its last value, as the page's JSON.parse reads the frame.
  EXPECT_EQ(raw[4].text, R"({"kind":"message","data":{"b":{"d":1,"c":2},"a":[true,null]}})");
  // A text that does not parse costs one error record and no more: the frames after it are still
  // delivered on the same connection.
  EXPECT_EQ(got[3]["kind"], "error");
  EXPECT_TRUE(got[3]["message"].get<std::string>().starts_with("parse: ")) << got[3];
  EXPECT_EQ(got[5], (json{{"kind", "error"}, {"message", "parse: recursion limit exceeded"}}));
  EXPECT_EQ(got[6]["kind"], "message");
  EXPECT_EQ(got[7], (json{{"kind", "message"}, {"data", "last"}}));
}

TEST_F(WsClientTest, GatewayThatEndsTheConnectionGetsReconnectingAfterTheBackOff) {
  struct Case {
    const char* name;
    json close;
    std::vector<json> want;  // after connecting and connected
    const char* log;
  };
  // Only the reset has a cause to report, so only there an error record precedes "reconnecting". A
  // close frame and a plain end of the stream are treated alike.
  const json reset_error = {{"kind", "error"}, {"message", "Connection reset by peer"}};
  const Case cases[] = {
      {"CloseFrame",
       {{"code", 1000}},
       {kReconnecting},
       "ws server closed; requesting frontend reconnect"},
      {"EndOfStream",
       {{"mode", "end"}},
       {kReconnecting},
       "ws server closed; requesting frontend reconnect"},
      {"Reset", {{"mode", "reset"}}, {reset_error, kReconnecting}, "ws connection error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new channel for each case, so the count below covers this client alone. The log is shared
    // by all three.
    channel_ = std::make_shared<RecordingChannel>();
    auto client = start_with_gateway();
    wait_for_frames(1);
    gateway_.ws_close(c.close);
    std::vector<json> want = {kConnecting, kConnected};
    want.insert(want.end(), c.want.begin(), c.want.end());
    ASSERT_TRUE(channel_->wait_for_count(want.size()));
    // The task ends right after asking for the reconnect, and nothing follows.
    ASSERT_TRUE(poll_until([&] { return !client->send("x").has_value(); }));
    // Once the task has ended, the handle is still valid to call, but each text is refused with
    // this error.
    EXPECT_EQ(client->send("x").error().text, "channel closed");
    EXPECT_EQ(events(), want);
    EXPECT_TRUE(log_has(c.log));
  }
  // The reset is the last case, so its event is the last in the log; nothing may be logged after
  // it.
  EXPECT_EQ(log_.events().back()["fields"],
            (json{{"message", "ws connection error"}, {"error", "Connection reset by peer"}}));
}

TEST_F(WsClientTest, UnreachableOrUnusableAddressReportsAnErrorThenReconnectingNeverConnected) {
  const std::string unreachable =
      fmt::format("ws://127.0.0.1:{}/ws", kestrovale::testing::closed_loopback_port());
  const std::pair<std::string, std::string> cases[] = {
      {unreachable, "Connection refused"},
      {"http://127.0.0.1:1/ws", "URL error: URL scheme not supported"},
      {"not an address", ""},
  };
  for (const auto& [url, want_error] : cases) {
    SCOPED_TRACE(url);
    channel_ = std::make_shared<RecordingChannel>();
    auto client = start(base_opts(url));
    // Connecting, the error, then the request to reconnect. An address that can't be used at all
    // goes through the same three steps as a refused connection.
    ASSERT_TRUE(channel_->wait_for_count(3));
    const Messages m = channel_->messages();
    EXPECT_EQ(m[0].value, kConnecting);
    EXPECT_EQ(m[1].value["kind"], "error");
    // An empty text means that the wording is left open and only the kind of the record is
    // checked.
    if (!want_error.empty()) {
      EXPECT_EQ(m[1].value["message"], want_error);
    }
    EXPECT_EQ(m[2].value, kReconnecting);
    // The request is held back by the delay that reconnect_delay gives for attempt 1, measured
    // from the error record. Only a lower bound is checked, since a busy machine may deliver
    // later.
    EXPECT_GE(m[2].at - m[1].at, 1000ms);
    EXPECT_FALSE(has_value(m, kConnected));
  }
  const auto log = log_.events();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front()["level"], "WARN");
  // The first event belongs to the first case, the refused connection, whatever the later cases
  // logged.
  EXPECT_EQ(log.front()["fields"],
            (json{{"message", "ws connect failed"}, {"error", "Connection refused"}}));
  EXPECT_EQ(log.front()["target"], "kestrovale_desktop::ws_client");
}

TEST_F(WsClientTest, StopInTheFrameLoopEndsQuietlyAndDropsTheConnection) {
  auto client = start_with_gateway();
  wait_for_frames(1);
  client->stop();
  ASSERT_TRUE(poll_until([&] { return log_has("ws client shutting down by request"); }));
  ASSERT_TRUE(poll_until([&] { return gateway_.ws_connections()[0]["open"] == false; }));
  // No close frame of the client's own: the gateway sees the connection end abnormally.
  EXPECT_EQ(gateway_.ws_connections()[0]["closeCode"], 1006);
  // A requested stop sends no "reconnecting" record, or the receiver would start a new client
  // after asking this one to end.
  EXPECT_EQ(events(), (std::vector<json>{kConnecting, kConnected}));
  EXPECT_EQ(client->send("x").error().text, "channel closed");
}

TEST_F(WsClientTest, DroppingTheHandleDuringTheBackOffSuppressesReconnecting) {
  auto client = start_with_gateway();
  wait_for_frames(1);
  gateway_.ws_close({{"code", 1001}});
  // This event is logged as the back-off begins. Waiting for it makes sure that the handle is
  // dropped during the delay and not before the close was noticed.
  ASSERT_TRUE(
      poll_until([&] { return log_has("ws server closed; requesting frontend reconnect"); }));
  // Giving up the last handle works like a stop, so no explicit call is needed to cancel the
  // pending request.
  client.reset();
  ASSERT_TRUE(
      poll_until([&] { return log_has("ws client reconnect request cancelled by shutdown"); }));
  EXPECT_EQ(events(), (std::vector<json>{kConnecting, kConnected}));
}

TEST(WsClientTlsTest, WssTrustsOnlyTheCertificatesNamedBySslCertFile) {
  TestGateway gateway({.tls = true});
  struct Case {
    const char* host;
    std::string cert_file;
    bool connects;
  };
  // The gateway is reached by address and by name, and its certificate has to fit both. With a
  // file that does not exist, nothing vouches for the certificate, so the connection must fail.
  const Case cases[] = {
      {"127.0.0.1", kestrovale::testing::test_gateway_ca_file(), true},
      {"localhost", kestrovale::testing::test_gateway_ca_file(), true},
      {"127.0.0.1", "/nonexistent/ca.pem", false},
  };
  std::size_t greeted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + c.cert_file);
    // Set before the spawn, because the new client has to find it when it connects.
    setenv("SSL_CERT_FILE", c.cert_file.c_str(), 1);
    auto channel = std::make_shared<RecordingChannel>();
    auto opts = base_opts(fmt::format("wss://{}:{}/ws", c.host, gateway.tls_port()));
    auto client = WsClient::spawn(opts, shell::Channel(1, channel),
                                  shell::runtime::Runtime::shared().executor());
    // The first record is "connecting" in each case, so the second one tells how the handshake
    // went.
    ASSERT_TRUE(channel->wait_for_count(2));
    const json second = channel->values()[1];
    if (c.connects) {
      EXPECT_EQ(second, kConnected);
      // The hello reads the environment: wait for it before the next case changes it.
      ++greeted;
      EXPECT_TRUE(poll_until([&] {
        const json all = gateway.ws_connections();
        // Only successful handshakes become connections, so the wanted size grows with the
        // connecting cases alone.
        return all.size() == greeted && all.back()["hello"].is_object();
      }));
    } else {
      EXPECT_EQ(second["kind"], "error");
      EXPECT_NE(second["message"].get<std::string>().find("certificate verify failed"),
                std::string::npos)
          << second;
    }
  }
  // Later tests in this process would otherwise inherit the path of the missing file.
  unsetenv("SSL_CERT_FILE");
  // The refused handshake left no third connection at the gateway.
  EXPECT_EQ(gateway.ws_connections().size(), 2u);
}

}  // namespace
}  // namespace kestrovale::app::ws_client
