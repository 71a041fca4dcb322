#include "src/gateway/gateway_client.h"

#include <gtest/gtest.h>

#include "support/captured_log.h"
#include "support/expected_support.h"
#include "support/run_awaitable.h"
#include "support/test_gateway.h"

namespace kestrovale::app::gateway {
namespace {

using kestrovale::testing::CapturedLog;
using kestrovale::testing::closed_loopback_port;
using kestrovale::testing::run_awaitable;
using kestrovale::testing::TestGateway;
using json = nlohmann::ordered_json;
using nlohmann::ordered_json;

TEST(GatewayClientTest, JoinsTheBaseAndSendsUserAgentBearerAndOrderedJson) {
  TestGateway gateway;
  gateway.queue_json("/gw/api/x", 200, {{"success", true}});
  ordered_json body = {{"zeta", 1}, {"alpha", "é\"q"}};
  std::optional<os::Result<HttpResponse>> reply;
  run_awaitable([](std::string base, ordered_json b,
                   std::optional<os::Result<HttpResponse>>* out) -> boost::asio::awaitable<void> {
    out->emplace(co_await send_gateway_request({}, gateway_base(base),
                                               GatewayRequest::post("/api/x", std::move(b), "T")));
  }(gateway.base_url() + "/gw///", body, &reply));

  ASSERT_TRUE(reply.has_value());
  ASSERT_OK(*reply);
  EXPECT_EQ((*reply)->status, 200);
  const json seen = gateway.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["path"], "/gw/api/x");
  EXPECT_EQ(seen[0]["headers"]["user-agent"], "KestrovaleDesktop/0.1.13");
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer T");
  EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(seen[0]["body"], "{\"zeta\":1,\"alpha\":\"é\\\"q\"}");
}

TEST(GatewayClientTest, BaseLosesOnlyItsTrailingSlashes) {
  EXPECT_EQ(gateway_base("https://g.example/gw///"), "https://g.example/gw");
  EXPECT_EQ(gateway_base("https://g.example"), "https://g.example");
  EXPECT_EQ(gateway_base(" x/ "), " x/ ");
  EXPECT_EQ(gateway_base("///"), "");
}

TEST(GatewayClientTest, LogoutRequestThatCannotBeSentBecomesAWarning) {
  CapturedLog log;
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
  run_awaitable(gateway_logout_request({}, closed, std::string("T")));
  const auto events = log.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["level"], "WARN");
  EXPECT_EQ(events[0]["target"], "kestrovale_desktop::commands::auth");
  EXPECT_EQ(events[0]["fields"], json({{"message", "desktop auth logout request failed"},
                                       {"error", "Network request failed"}}));
}

TEST(GatewayClientTest, PercentEncodeComponentKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(percent_encode_component("a b&c/d"), "a%20b%26c%2Fd");
  EXPECT_EQ(percent_encode_component("A-z_0.9~"), "A-z_0.9~");
  EXPECT_EQ(percent_encode_component("+/="), "%2B%2F%3D");
  EXPECT_EQ(percent_encode_component("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(percent_encode_component(""), "");
}

}  // namespace
}  // namespace kestrovale::app::gateway
