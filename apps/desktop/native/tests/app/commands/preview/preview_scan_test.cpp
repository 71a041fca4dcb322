/*
 * Checks the preview port scan both whole and in pieces. Two tests send preview_scan_ports through
 * the router and compare the JSON answer with the ports left in the shared state. A third runs
 * scan_ports directly, so that it can replace the fetch step with one that fails. The rest feed
 * single strings or environment values to the title, framework and host name helpers. Tests that
 * scan need the fixed ports for themselves, so they check first that these are free and skip
 * otherwise.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/preview/preview_fixture.h"
#include "src/commands/preview/preview_internal.h"
#include "src/gateway/http_client.h"
#include "support/loopback_http_server.h"
#include "support/run_awaitable.h"

namespace kestrovale::app::commands::preview {
namespace {

using kestrovale::testing::LoopbackHttpServer;
using json = nlohmann::ordered_json;

// The order matters: answers list ports in this order, not by number, so 4200 comes before 4173.
constexpr std::uint16_t kScanPorts[] = {3000, 3001, 3002, 3003, 4000, 4200, 4173, 5000, 5173,
                                        5174, 5500, 8000, 8080, 8081, 8888, 9000, 9090, 1234};

// True when no program listens on any scanned port, as the scan itself would find.
bool scan_ports_free() {
  for (std::uint16_t port : kScanPorts) {
    // Scoped to one pass of the loop, so each port is released again before the test's own servers
    // bind it.
    os::UniqueFd held;
    if (!LoopbackHttpServer::bind_port(port, held).has_value()) return false;
  }
  return true;
}

TEST(PreviewScanTest, AnswersEmptyListWhenNothingListens) {
  if (!scan_ports_free()) GTEST_SKIP() << "another program listens on a scanned port";
  PreviewCommands commands;
  const Answer answer = commands.call("preview_scan_ports", json::object());
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["ports"], json::array());
  const std::string ip = answer.value["localIp"];
  in_addr parsed{};
  ASSERT_EQ(inet_pton(AF_INET, ip.c_str(), &parsed), 1) << ip;
  EXPECT_TRUE(ip == "127.0.0.1" || !ip.starts_with("127.")) << ip;
  EXPECT_TRUE(answer.value["hostname"].is_string());
  const std::string timestamp = answer.value["timestamp"];
  EXPECT_TRUE(timestamp.ends_with("+00:00")) << timestamp;
  // Index 10 follows the ten characters of a date such as 2024-01-31, so this tells the T
  // separator from a space.
  EXPECT_EQ(timestamp[10], 'T');
  // ordered_json keeps insertion order, so this comparison fixes the order of the keys as well as
  // their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ports", "localIp", "hostname", "timestamp"}));
  EXPECT_TRUE(commands.scanned_ports().empty());
}

TEST(PreviewScanTest, ListsServersByFrameworkAndTitleInScanOrder) {
  if (!scan_ports_free()) GTEST_SKIP() << "another program listens on a scanned port";
  // A list builds each server in place and never moves it when more are added. The servers start
  // out of scan order, so the expected order can't come from the order of creation.
  std::list<LoopbackHttpServer> servers;
  servers.emplace_back(5173, 200,
                       "<TITLE>My App - Vite App</TITLE>"
                       "<script type=\"module\" src=\"/@vite/client\"></script>");
  servers.emplace_back(3000, 404, "nope");
  // This 503 and the empty 200 page below must both be missing from the answer, while the 404 with
  // a body on 3000 is listed.
  servers.emplace_back(8080, 503, "<title>down</title>");
  servers.emplace_back(8000, 200, "");
  // The React marker comes first in this page, yet Next.js is expected: the detector's own order
  // decides, not the position in the text.
  servers.emplace_back(4173, 200, "<div data-reactroot></div><script id=\"__NEXT_DATA__\">");
  servers.emplace_back(4200, 200, "Powered by Django");
  for (const auto& server : servers) ASSERT_TRUE(server.listening());
  const json expected = {
      {{"port", 3000}, {"name", "Port 3000"}, {"status", "running"}},
      {{"port", 4200}, {"name", "Port 4200"}, {"status", "running"}},
      {{"port", 4173}, {"name", "Next.js"}, {"status", "running"}, {"framework", "Next.js"}},
      {{"port", 5173},
       {"name", "Vite"},
       {"status", "running"},
       {"framework", "Vite"},
       {"title", "My App"}},
  };
  PreviewCommands commands;
  Answer answer = commands.call("preview_scan_ports", json::object());
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["ports"], expected);
  EXPECT_EQ(commands.scanned_ports(), (PreviewTunnelState::PortSet{3000, 4200, 4173, 5173}));

  // Loopback is never proxied: a proxy that cannot be reached changes nothing.
  ScopedEnv env;
  os::UniqueFd closed;
  // Port 0 lets the system pick a free port. Closing the descriptor afterwards leaves a port
  // number where nothing listens.
  const auto dead_port = LoopbackHttpServer::bind_port(0, closed);
  ASSERT_TRUE(dead_port.has_value());
  closed.reset();
  const std::string proxy = "http://127.0.0.1:" + std::to_string(*dead_port);
  env.set("HTTP_PROXY", proxy.c_str());
  env.set("http_proxy", proxy.c_str());
  answer = commands.call("preview_scan_ports", json::object());
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["ports"], expected);
}

// Stands in for the scan's fetch step. Port 3000 gets an error without any network traffic; other
// ports get a real request, cut off after one second so that a silent server can't hold up the
// test.
boost::asio::awaitable<os::Result<gateway::HttpResponse>> failing_fetch(std::uint16_t port) {
  if (port == 3000) co_return os::Error::internal("the HTTP client could not be created");
  gateway::HttpClientOptions options;
  options.connect_timeout = std::chrono::seconds(1);
  options.total_timeout = std::chrono::seconds(1);
  gateway::HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  co_return co_await gateway::perform(std::move(options), std::move(request));
}

// Hands the results out through references, which must outlive the coroutine, because ASSERT
// macros use a plain return and can't be used in a coroutine. The set is read after the scan has
// finished, so it shows what the scan stored.
boost::asio::awaitable<void> store_scan(std::shared_ptr<PreviewTunnelState> state, json& out,
                                        PreviewTunnelState::PortSet& scanned) {
  out = co_await scan_ports(state, &failing_fetch);
  auto ports = co_await state->scanned_ports->lock();
  scanned = *ports;
}

TEST(PreviewScanTest, LeavesOutPortWhoseRequestFailsAndGoesOn) {
  if (!scan_ports_free()) GTEST_SKIP() << "another program listens on a scanned port";
  // 3000 fails inside the client; 3001 accepts connections but never answers.
  LoopbackHttpServer failing(3000, 200, "<title>Never fetched</title>");
  os::UniqueFd silent;
  ASSERT_TRUE(LoopbackHttpServer::bind_port(3001, silent).has_value());
  LoopbackHttpServer listed(5173, 200, "<title>Shop</title>");
  ASSERT_TRUE(failing.listening() && listed.listening());
  auto state = std::make_shared<PreviewTunnelState>();
  json answer;
  PreviewTunnelState::PortSet scanned;
  kestrovale::testing::run_awaitable(store_scan(state, answer, scanned));
  EXPECT_EQ(
      answer["ports"],
      json::array({{{"port", 5173}, {"name", "Shop"}, {"status", "running"}, {"title", "Shop"}}}));
  EXPECT_TRUE(answer.contains("timestamp"));
  EXPECT_EQ(scanned, PreviewTunnelState::PortSet{5173});
}

TEST(PreviewScanTest, ExtractsCleanedTitle) {
  struct Case {
    std::string page;
    std::optional<std::string> want;
  };
  // Tags match in either case and with attributes, and a Vite suffix is cut off with its
  // separator. An empty title is passed over for the next one, an unclosed one gives nothing, and
  // entities and inner line breaks stay as they are.
  const std::vector<Case> cases = {
      {"<TITLE>My App - Vite App</TITLE>", "My App"},
      {"<title lang=\"en\">  Shop | Vite  </title>", "Shop"},
      {"<title> </title>", std::nullopt},
      {"<title></title><title>Second</title>", "Second"},
      {"<title>a &amp; b\nc</title>", "a &amp; b\nc"},
      {"<title>open", std::nullopt},
      {"<h1>no title</h1>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(extract_page_title(c.page), c.want);
  }
}

TEST(PreviewScanTest, NamesFrameworkByFirstMarkerFound) {
  struct Case {
    std::string page;
    std::optional<std::string> want;
  };
  // A bare "Django" is no marker, so a page that merely mentions it stays unnamed; the form token
  // is what counts.
  const std::vector<Case> cases = {
      {"__NEXT_DATA__ data-reactroot", "Next.js"},
      {"window.__NUXT__=", "Nuxt"},
      {"<app ng-version=\"17\">", "Angular"},
      {"__REACT_DEVTOOLS_GLOBAL_HOOK__", "React"},
      {"<div data-v-1a2b>", "Vue"},
      {"csrfmiddlewaretoken", "Django"},
      {"Django", std::nullopt},
      {"flask app", "Flask"},
      {"FastAPI docs", "FastAPI"},
      {"Laravel", "Laravel"},
      {"plain page", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(detect_framework(c.page), c.want);
  }
}

TEST(PreviewScanTest, TakesHostNameFromEnvironment) {
  struct Case {
    const char* hostname;
    const char* computername;
    std::string want;
  };
  // A blank HOSTNAME gives localhost at once and does not fall through to COMPUTERNAME, which is
  // used only when HOSTNAME is unset. Spaces around a real name are kept.
  const std::vector<Case> cases = {
      {"   ", "box", "localhost"},
      {" box ", nullptr, " box "},
      {nullptr, "desk", "desk"},
      {nullptr, nullptr, "localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // Created anew for each case, so the old values return before the next one. A null entry
    // removes the variable, which keeps the machine's own name out of the result.
    ScopedEnv env;
    env.set("HOSTNAME", c.hostname);
    env.set("COMPUTERNAME", c.computername);
    EXPECT_EQ(local_hostname(), c.want);
  }
}

}  // namespace
}  // namespace kestrovale::app::commands::preview
