#include "src/gateway/http_client.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "os/launcher.h"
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

constexpr std::size_t kMiB = 1024 * 1024;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when it cannot be read.
std::size_t status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// Starts the peak resident size (VmHWM) again from the present size.
bool reset_peak_resident_size() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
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

// A runaway reply fails with the limit's text: refused as soon as its length is announced, or once
// the limit has arrived when it comes in chunks.
TEST(HttpClientTest, RefusesReplyBodiesOverTheLimit) {
  TestGateway gateway;
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "announced");
    gateway.queue_reply({{"path", "/api/huge"}, {"bodyBytes", 64 * kMiB}, {"chunked", chunked}});
    EXPECT_THAT(perform_blocking(client(), get(gateway.base_url() + "/api/huge")),
                ErrorText("Reply body exceeds the 32 MiB limit"));

    HttpClientOptions small = client();
    small.max_body_bytes = kMiB;
    gateway.queue_reply({{"path", "/api/full"}, {"bodyBytes", kMiB}, {"chunked", chunked}});
    ASSERT_OK_AND_ASSIGN(HttpResponse full,
                         perform_blocking(small, get(gateway.base_url() + "/api/full")));
    EXPECT_EQ(full.body.size(), kMiB);
    gateway.queue_reply({{"path", "/api/over"}, {"bodyBytes", kMiB + 1}, {"chunked", chunked}});
    EXPECT_THAT(perform_blocking(small, get(gateway.base_url() + "/api/over")),
                ErrorText("Reply body exceeds the 1 MiB limit"));
  }
}

// Run only by the next test, in a child of its own: the sanitizer keeps freed blocks resident in
// its quarantine, which would count against the process here.
TEST(HttpClientTest, DISABLED_RunawayReplyGrowsTheProcessByLessThan100MB) {
  TestGateway gateway;
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "announced");
    gateway.queue_reply({{"path", "/api/huge"}, {"bodyBytes", 64 * kMiB}, {"chunked", chunked}});
    ASSERT_TRUE(reset_peak_resident_size());
    const std::size_t before = status_bytes("VmRSS");
    ASSERT_GT(before, 0u);
    EXPECT_THAT(perform_blocking(client(), get(gateway.base_url() + "/api/huge")),
                ErrorText("Reply body exceeds the 32 MiB limit"));
    EXPECT_LT(status_bytes("VmHWM") - before, 100u * 1000 * 1000);
  }
}

TEST(HttpClientTest, RunawayReplyLeavesTheProcessSmall) {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string sanitizer = inherited != nullptr ? std::string(inherited) + ":" : "";
  sanitizer += "quarantine_size_mb=0";
  const std::string name = "HttpClientTest.DISABLED_RunawayReplyGrowsTheProcessByLessThan100MB";
  auto child = os::launch(
      {.argv = {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=" + name},
       .env = {{"ASAN_OPTIONS", sanitizer}},
       .capture_stdout = true,
       .capture_stderr = true});
  ASSERT_TRUE(child.has_value()) << child.error().text;
  auto outcome = child->run_to_end();
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text;
  const std::string report = outcome->out.bytes + outcome->err.bytes;
  EXPECT_TRUE(WIFEXITED(outcome->wait_status) && WEXITSTATUS(outcome->wait_status) == 0) << report;
  EXPECT_THAT(report, HasSubstr("[       OK ] " + name)) << report;
}

TEST(HttpClientTest, NamesTheLimitOfAnOversizedReplyHeader) {
  TestGateway gateway;
  gateway.queue_reply(
      {{"path", "/api/header"}, {"headers", {{"x-large", std::string(10 * 1024 * 1024, 'a')}}}});
  EXPECT_THAT(perform_blocking(client(), get(gateway.base_url() + "/api/header")),
              ErrorText("Reply header exceeds the 100 KiB limit"));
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
