#include "src/gateway/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "support/expected_support.h"
#include "support/test_gateway.h"

namespace kestrovale::app::gateway {
namespace {

using kestrovale::testing::closed_loopback_port;
using kestrovale::testing::ErrorText;
using kestrovale::testing::TestGateway;
using json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::Not;

// Generous time-outs where an answer is expected, so that a loaded machine cannot fail a test;
// one second where the time-out itself is under test.
HttpClientOptions client(std::chrono::milliseconds total = std::chrono::seconds(30)) {
  return {.user_agent = "test-agent/1", .connect_timeout = total, .total_timeout = total};
}

HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

TEST(HttpClientTest, SendsMethodHeadersAndBodyAndAnswersAnyStatus) {
  TestGateway gateway;
  gateway.queue_reply({{"path", "/api/tea"}, {"status", 418}, {"rawBody", "short and stout"}});
  HttpRequest request;
  request.method = HttpMethod::Put;
  request.url = gateway.base_url() + "/api/tea?cups=2";
  request.headers = {{"Authorization", "Bearer abc"}, {"Content-Type", "application/json"}};
  request.body = R"({"b":1,"a":2})";

  ASSERT_OK_AND_ASSIGN(HttpResponse response, perform_blocking(client(), request));
  EXPECT_EQ(response.status, 418);
  EXPECT_EQ(response.body, "short and stout");
  const json seen = gateway.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "PUT");
  EXPECT_EQ(seen[0]["path"], "/api/tea?cups=2");
  EXPECT_EQ(seen[0]["headers"]["user-agent"], "test-agent/1");
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer abc");
  EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(seen[0]["body"], R"({"b":1,"a":2})");
}

TEST(HttpClientTest, ClosedPortAndUnansweredRequestReadNetworkRequestFailed) {
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/api/x?pollingToken=S3CRET";
  EXPECT_THAT(perform_blocking(client(), get(closed)), ErrorText("Network request failed"));

  TestGateway gateway;
  gateway.queue_reply({{"path", "/api/slow"}, {"mode", "hang"}});
  EXPECT_THAT(
      perform_blocking(client(std::chrono::seconds(1)), get(gateway.base_url() + "/api/slow")),
      ErrorText("Network request failed"));
}

TEST(HttpClientTest, OtherTransportFailuresGiveTheClientsDescriptionWithoutTheQuery) {
  TestGateway gateway;
  gateway.queue_reply({{"path", "/api/drop"}, {"mode", "close"}});
  auto dropped = perform_blocking(client(), get(gateway.base_url() + "/api/drop?t=S3CRET"));
  ASSERT_FALSE(dropped.has_value());
  EXPECT_NE(dropped.error().text, "Network request failed");
  EXPECT_THAT(dropped.error().text, Not(HasSubstr("S3CRET")));
  EXPECT_FALSE(dropped.error().text.empty());
}

TEST(HttpClientTest, OnlyHttpAndHttpsAreFetchedAlsoOnRedirects) {
  auto file = perform_blocking(client(), get("file:///etc/hostname"));
  ASSERT_FALSE(file.has_value());
  EXPECT_THAT(file.error().text, HasSubstr("file"));
  EXPECT_NE(file.error().text, "Network request failed");

  TestGateway gateway;
  gateway.queue_reply({{"path", "/api/to-file"},
                       {"status", 302},
                       {"headers", {{"location", "file:///etc/hostname"}}}});
  auto redirected = perform_blocking(client(), get(gateway.base_url() + "/api/to-file"));
  ASSERT_FALSE(redirected.has_value());
  EXPECT_THAT(redirected.error().text, HasSubstr("file"));

  gateway.queue_reply(
      {{"path", "/api/moved"}, {"status", 302}, {"headers", {{"location", "/api/here"}}}});
  gateway.queue_json("/api/here", 200, {{"arrived", true}});
  ASSERT_OK_AND_ASSIGN(HttpResponse moved,
                       perform_blocking(client(), get(gateway.base_url() + "/api/moved")));
  EXPECT_EQ(moved.status, 200);
  EXPECT_EQ(json::parse(moved.body), json({{"arrived", true}}));
}

TEST(HttpClientTest, ProxiesComeFromBothSpellingsButNeverServeLoopback) {
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "ALL_PROXY", "no_proxy"}) {
    unsetenv(name);
  }
  TestGateway gateway;
  // Upper-case HTTP_PROXY, which libcurl alone would ignore; the proxy sees the absolute address
  // and no name look-up happens here.
  setenv("HTTP_PROXY", gateway.base_url().c_str(), 1);
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  gateway.queue_json("/api/via-proxy", 200, {{"proxied", true}});
  ASSERT_OK_AND_ASSIGN(HttpResponse proxied,
                       perform_blocking(client(), get("http://gateway.invalid/api/via-proxy")));
  EXPECT_EQ(proxied.status, 200);
  ASSERT_EQ(gateway.requests().size(), 1u);
  EXPECT_EQ(gateway.requests()[0]["path"], "http://gateway.invalid/api/via-proxy");

  // A proxy that cannot be reached is never used for loopback, whatever NO_PROXY says.
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
  setenv("HTTP_PROXY", dead_proxy.c_str(), 1);
  setenv("ALL_PROXY", dead_proxy.c_str(), 1);
  unsetenv("NO_PROXY");
  gateway.queue_json("/api/direct", 200, {{"direct", true}});
  ASSERT_OK_AND_ASSIGN(HttpResponse direct,
                       perform_blocking(client(), get(gateway.base_url() + "/api/direct")));
  EXPECT_EQ(direct.status, 200);
  auto localhost = gateway.base_url().replace(7, 9, "localhost");
  gateway.queue_json("/api/direct", 200, {{"direct", true}});
  EXPECT_OK(perform_blocking(client(), get(localhost + "/api/direct")));
  unsetenv("HTTP_PROXY");
  unsetenv("ALL_PROXY");
}

}  // namespace
}  // namespace kestrovale::app::gateway
