/*
 * Exercises ws_connect, ws_send and ws_disconnect from the router down to a live test gateway,
 * watching three outputs: the command's answer, the status events on the page's channel, and the
 * log. A connect answers before the socket is up and the work goes on in a background task, so
 * tests poll the gateway or the log before they check anything that task produces. At most one
 * client is current: a new valid connect replaces it, and a disconnect drops it. The client's
 * hello is the first frame on a connection, which is why frame counts run one higher than the
 * number of texts sent.
 */
#include "src/commands/ws_control/ws_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "src/commands/ws_control/ws_control_state.h"
#include "src/ws_client.h"
#include "support/captured_log.h"
#include "support/poll_until.h"
#include "support/recording_channel.h"
#include "support/route_call.h"
#include "support/test_gateway.h"

namespace kestrovale::app::commands::ws_control {
namespace {

using kestrovale::testing::CapturedLog;
using kestrovale::testing::poll_until;
using kestrovale::testing::RecordingChannel;
using kestrovale::testing::TestGateway;
using json = nlohmann::ordered_json;

using Answer = kestrovale::testing::RoutedAnswer;

const json kConnecting = {{"kind", "status"}, {"status", "connecting"}};
const json kConnected = {{"kind", "status"}, {"status", "connected"}};

// Drives the WebSocket commands through the router as the page calls them, with the state
// registered as start-up registers it, against a test gateway of its own.
class WsControlTest : public ::testing::Test {
 protected:
  WsControlTest() {
    // Environment changes apply to the whole process, so these values stay in place after the test
    // ends.
    setenv("SHELL", "/usr/bin/zsh", 1);
    unsetenv("OS_VERSION");
    EXPECT_TRUE(states_->manage(std::make_shared<WsClientState>()).has_value());
    register_ws_control_commands(router_);
  }

  // Tasks log until they end; the captured log must outlive them.
  ~WsControlTest() override {
    // The destructor body runs before any member is destroyed, so the gateway, the channels and
    // the log are still there while the client stops. Waiting for the count to reach zero also
    // keeps one test's tasks from running into the next.
    call("ws_disconnect", json::object());
    EXPECT_TRUE(poll_until([] { return ws_client::live_client_tasks_for_testing() == 0; }));
  }

  // Returns without waiting, which lets a test have two commands in flight at once; call() is the
  // blocking form.
  std::future<Answer> start(std::string name, json payload) {
    return testing::start_call(router_, std::move(name), std::move(payload),
                               {.channels = channels_});
  }

  Answer call(std::string name, json payload) {
    return start(std::move(name), std::move(payload)).get();
  }

  json opts() const {
    return {{"url", gateway_.ws_url()}, {"token", "t"},        {"sessionToken", "s"},
            {"deviceId", "d"},          {"platform", "linux"}, {"clientVersion", "0.1.20"}};
  }

  // The page passes a channel as text such as "__CHANNEL__:1", and the number is what events()
  // later filters by.
  json connect_payload(std::uint32_t channel) const {
    return {{"opts", opts()}, {"events", fmt::format("__CHANNEL__:{}", channel)}};
  }

  // The events sent on channel `id`, in order.
  std::vector<json> events(std::uint32_t id) const {
    // One recorder serves the channels of all calls in a test, so messages for other ids are
    // skipped.
    std::vector<json> out;
    for (const auto& m : channels_->messages()) {
      if (m.channel == id) out.push_back(m.value);
    }
    return out;
  }

  bool log_has(std::string_view message) const {
    for (const json& event : log_.events()) {
      if (event["fields"]["message"] == message) return true;
    }
    return false;
  }

  // Members are destroyed in reverse order, so the log declared first goes last. The router comes
  // after the state registry because its initializer uses it.
  CapturedLog log_;
  TestGateway gateway_;
  std::shared_ptr<shell::StateRegistry> states_ = std::make_shared<shell::StateRegistry>();
  std::shared_ptr<RecordingChannel> channels_ = std::make_shared<RecordingChannel>();
  Router router_{states_, nullptr, shell::runtime::Runtime::shared().executor()};
};

// A failed command answers with its error text as a plain JSON string.
Answer failure(std::string text) { return {false, json(std::move(text))}; }

void expect_answer(const Answer& got, const Answer& want) {
  EXPECT_EQ(got.ok, want.ok);
  EXPECT_EQ(got.value, want.value);
}

TEST_F(WsControlTest, TextsSentRightAfterConnectArriveAfterTheHelloInOrder) {
  json payload = connect_payload(1);
  // A key that the options do not know is accepted, and further down it is checked not to reach
  // the hello.
  payload["opts"]["deviceInstallationId"] = "ignored";
  expect_answer(call("ws_connect", payload), {true, nullptr});
  expect_answer(call("ws_send", {{"json", "first"}}), {true, nullptr});
  expect_answer(call("ws_send", {{"json", R"({"type":"second"})"}}), {true, nullptr});
  json connection;
  // Each poll takes a fresh snapshot and keeps it for the checks below. Three frames are the hello
  // plus the two texts, which were sent without waiting for the connection.
  ASSERT_TRUE(poll_until([&] {
    const json all = gateway_.ws_connections();
    if (all.empty()) return false;
    connection = all[0];
    return connection["frames"].size() == 3;
  }));
  EXPECT_EQ(connection["hello"]["sessionToken"], "s");
  // The options carry no such key, so the client adds it to the hello itself.
  EXPECT_EQ(connection["hello"]["resuming"], true);
  EXPECT_FALSE(connection["hello"].contains("deviceInstallationId"));
  EXPECT_EQ(connection["frames"][1]["data"], "first");
  EXPECT_EQ(connection["frames"][2]["data"], R"({"type":"second"})");
  EXPECT_EQ(events(1), (std::vector<json>{kConnecting, kConnected}));
}

TEST_F(WsControlTest, SendNeedsAClientAndDisconnectAlwaysAnswersNull) {
  expect_answer(call("ws_send", {{"json", "x"}}), failure("ws not connected"));
  expect_answer(call("ws_disconnect", json::object()), {true, nullptr});
  expect_answer(call("ws_connect", connect_payload(1)), {true, nullptr});
  ASSERT_TRUE(poll_until([&] { return gateway_.ws_connections().size() == 1; }));
  expect_answer(call("ws_disconnect", json::object()), {true, nullptr});
  // The disconnect has already dropped the client when it answers, so this needs no polling.
  expect_answer(call("ws_send", {{"json", "x"}}), failure("ws not connected"));
  // There is no client at this point either, yet the argument error comes back, so arguments are
  // read before the client is looked up.
  expect_answer(call("ws_send", json::object()),
                failure("invalid args `json` for command `ws_send`: command ws_send missing "
                        "required key json"));
}

TEST_F(WsControlTest, AfterTheGatewayClosesSendFailsChannelClosedUntilDisconnect) {
  expect_answer(call("ws_connect", connect_payload(1)), {true, nullptr});
  ASSERT_TRUE(poll_until([&] {
    const json all = gateway_.ws_connections();
    return !all.empty() && all[0]["frames"].size() == 1;
  }));
  gateway_.ws_close({{"code", 1000}});
  // The three messages are connecting, connected and reconnecting.
  ASSERT_TRUE(channels_->wait_for_count(3));
  EXPECT_EQ(events(1).back(), (json{{"kind", "status"}, {"status", "reconnecting"}}));
  // The reconnecting event can arrive while sends are still being accepted, so the test polls
  // until one fails and then checks the text.
  ASSERT_TRUE(poll_until([&] { return !call("ws_send", {{"json", "x"}}).ok; }));
  expect_answer(call("ws_send", {{"json", "x"}}), failure("channel closed"));
  expect_answer(call("ws_disconnect", json::object()), {true, nullptr});
  // The dead client stays registered until the disconnect, which is why the text changes from
  // "channel closed" only now.
  expect_answer(call("ws_send", {{"json", "x"}}), failure("ws not connected"));
}

TEST_F(WsControlTest, DisconnectDuringTheBackOffSuppressesReconnecting) {
  expect_answer(call("ws_connect", connect_payload(1)), {true, nullptr});
  ASSERT_TRUE(poll_until([&] {
    const json all = gateway_.ws_connections();
    return !all.empty() && all[0]["frames"].size() == 1;
  }));
  gateway_.ws_close({{"mode", "end"}});
  // This log line marks the start of the wait before the page is told to reconnect, and the
  // disconnect has to land inside that wait.
  ASSERT_TRUE(
      poll_until([&] { return log_has("ws server closed; requesting frontend reconnect"); }));
  expect_answer(call("ws_disconnect", json::object()), {true, nullptr});
  ASSERT_TRUE(
      poll_until([&] { return log_has("ws client reconnect request cancelled by shutdown"); }));
  // Checked after the cancellation is logged, so a late "reconnecting" event would have shown up
  // here.
  EXPECT_EQ(events(1), (std::vector<json>{kConnecting, kConnected}));
}

TEST_F(WsControlTest, TwoQuickConnectsLeaveOneLiveClient) {
  auto first = start("ws_connect", connect_payload(1));
  auto second = start("ws_connect", connect_payload(2));
  expect_answer(first.get(), {true, nullptr});
  expect_answer(second.get(), {true, nullptr});
  // The loser may still connect and greet before it sees the stop; then it drops its connection.
  ASSERT_TRUE(poll_until([&] {
    std::size_t open = 0;
    for (const json& c : gateway_.ws_connections()) open += c["open"] == true ? 1 : 0;
    return open == 1 && log_has("ws client shutting down by request");
  }));
  expect_answer(call("ws_send", {{"json", "to the winner"}}), {true, nullptr});
  json winner;
  ASSERT_TRUE(poll_until([&] {
    for (const json& c : gateway_.ws_connections()) {
      // The winner may be either call, so it is recognised by being open with two frames, its
      // hello and the text.
      if (c["open"] == true && c["frames"].size() == 2) {
        winner = c;
        return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(winner["frames"][1]["data"], "to the winner");
  std::size_t greeted = 0;
  // The loser may or may not have sent its hello before it stopped, so one or two greetings are
  // both right.
  for (const json& c : gateway_.ws_connections()) greeted += c["hello"].is_null() ? 0 : 1;
  EXPECT_LE(greeted, 2u);
}

TEST_F(WsControlTest, InvalidOptionsFailWithTheArgumentTextAndStartNothing) {
  struct Case {
    const char* name;
    json payload;
    const char* want;
  };
  // Each payload starts out valid and has one thing spoiled, so the expected text can come from
  // that change alone.
  json negative = connect_payload(1);
  negative["opts"]["lastSeq"] = -1;
  json fractional = connect_payload(1);
  fractional["opts"]["lastSeq"] = 1.5;
  json no_device = connect_payload(1);
  no_device["opts"].erase("deviceId");
  json as_text = connect_payload(1);
  as_text["opts"] = "ws://127.0.0.1/ws";
  json no_channel = connect_payload(1);
  no_channel.erase("events");
  const Case cases[] = {
      {"NegativeLastSeq", negative,
       "invalid args `opts` for command `ws_connect`: invalid value: integer `-1`, expected u64"},
      {"FractionalLastSeq", fractional,
       "invalid args `opts` for command `ws_connect`: invalid type: floating point `1.5`, "
       "expected u64"},
      {"NoDeviceId", no_device,
       "invalid args `opts` for command `ws_connect`: missing field `deviceId`"},
      {"OptsAsText", as_text,
       "invalid args `opts` for command `ws_connect`: invalid type: string "
       "\"ws://127.0.0.1/ws\", expected struct WsConnectOpts"},
      {"NoEvents", no_channel,
       "invalid args `events` for command `ws_connect`: command ws_connect missing required key "
       "events"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_answer(call("ws_connect", c.payload), failure(c.want));
  }
  expect_answer(call("ws_send", {{"json", "x"}}), failure("ws not connected"));
  // Not even the "connecting" status was sent, so the refusal comes before any client is started.
  EXPECT_TRUE(channels_->messages().empty());
  EXPECT_TRUE(gateway_.ws_connections().empty());
}

TEST_F(WsControlTest, AFailedConnectKeepsTheRunningClient) {
  expect_answer(call("ws_connect", connect_payload(1)), {true, nullptr});
  json bad = connect_payload(2);
  bad["opts"].erase("token");
  // The payload without a token is refused while the first client is running, and that client must
  // not be stopped for it.
  EXPECT_FALSE(call("ws_connect", bad).ok);
  expect_answer(call("ws_send", {{"json", "still here"}}), {true, nullptr});
  ASSERT_TRUE(poll_until([&] {
    const json all = gateway_.ws_connections();
    // One connection with two frames means the text went over the original socket rather than a
    // new one.
    return all.size() == 1 && all[0]["frames"].size() == 2;
  }));
  EXPECT_EQ(gateway_.ws_connections()[0]["frames"][1]["data"], "still here");
}

}  // namespace
}  // namespace kestrovale::app::commands::ws_control
