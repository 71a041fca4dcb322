/*
 * Sends library_request through the router and compares two sides: the text the page gets back and
 * the request the test gateway recorded. The tables follow a call in order: refusals before
 * anything is sent, the resolved address, the headers and body, then how a reply becomes a result
 * or an error. A case meant to reach the gateway queues one reply before its call, so replies and
 * calls stay paired. The URL reader is also tested on its own.
 */
#include "src/commands/library/library.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "src/commands/library/library_internal.h"
#include "support/route_call.h"
#include "support/test_gateway.h"

namespace kestrovale::app::commands::library {
namespace {

using kestrovale::testing::closed_loopback_port;
using kestrovale::testing::TestGateway;
using json = nlohmann::ordered_json;

// Drives library_request through the router, as the page calls it, against a test gateway of its
// own.
class LibraryRequestTest : public ::testing::Test {
 protected:
  LibraryRequestTest() { register_library_commands(router_); }

  // The LibraryRequest record: GET of `path` on the test gateway with the token "t", changed by
  // `overrides`.
  json args(std::string path, json overrides = json::object()) const {
    json record = {{"gatewayUrl", gateway_.base_url()},
                   {"method", "GET"},
                   {"path", std::move(path)},
                   {"accessToken", "t"}};
    // Replaces a default or adds a field such as body. A case that writes {} holds JSON null,
    // which iterates as empty, so its record stays as built.
    for (auto& [key, value] : overrides.items()) record[key] = value;
    return record;
  }

  // The answer's JSON text, or "error: " and the failure's text.
  std::string call(json record) {
    const testing::RoutedAnswer answer =
        testing::run_call(router_, "library_request", {{"args", std::move(record)}});
    return answer.ok ? answer.value.dump() : "error: " + answer.value.get<std::string>();
  }

  // Answers the next request, whatever its path, with 200 and `body`.
  void reply_any(const json& body) { gateway_.queue_reply({{"path", "*"}, {"body", body}}); }

  // Built anew for each test, so its list of requests starts empty, but shared by the cases within
  // a test.
  TestGateway gateway_;
  Router router_{std::make_shared<shell::StateRegistry>(), nullptr,
                 shell::runtime::Runtime::shared().executor()};
};

// Cases with two faults fix the order: HEAD with /elsewhere gives the method error, and /x with an
// ftp gateway gives the path error. So the method is judged first, then the path, then the gateway
// address.
TEST_F(LibraryRequestTest, RefusalsComeInOrderAndSendNothing) {
  const struct {
    const char* name;
    json overrides;
    // Dots are judged by where they lead: /api/library/skills/../../x becomes /api/x. %2e counts
    // as a dot, a backslash as a slash, and a tab between two dots is dropped. With base /gw,
    // three steps up from /gw/api/library end at the root, so the /api/library that follows lies
    // outside /gw although its text looks allowed.
    std::string path;
    std::string want;
  } cases[] = {
      {"patch", {{"method", "PATCH"}}, "/api/library", "Unsupported library request method"},
      {"put", {{"method", " put "}}, "/api/library", "Unsupported library request method"},
      {"method before path",
       {{"method", "HEAD"}},
       "/elsewhere",
       "Unsupported library request method"},
      {"prefix only", {}, "/api/librar", "Unsupported library request path"},
      {"longer name", {}, "/api/library-x", "Unsupported library request path"},
      {"query on the root", {}, "/api/library?x=1", "Unsupported library request path"},
      {"leading blank", {}, " /api/library", "Unsupported library request path"},
      {"dot segments", {}, "/api/library/../auth/me", "Unsupported library request path"},
      {"encoded dots", {}, "/api/library/%2e%2e/auth/me", "Unsupported library request path"},
      {"mixed dots", {}, "/api/library/.%2E/auth/me", "Unsupported library request path"},
      {"backslashes", {}, "/api/library/..\\auth\\me", "Unsupported library request path"},
      {"tab inside dots", {}, "/api/library/.\t./auth/me", "Unsupported library request path"},
      {"dots after a file", {}, "/api/library/skills/../../x", "Unsupported library request path"},
      {"path before url", {{"gatewayUrl", "ftp://h"}}, "/x", "Unsupported library request path"},
      {"ftp", {{"gatewayUrl", "ftp://h"}}, "/api/library", "Gateway URL must use http or https"},
      {"opaque scheme",
       {{"gatewayUrl", "localhost:9"}},
       "/api/library",
       "Gateway URL must use http or https"},
      {"no scheme", {{"gatewayUrl", "no-scheme"}}, "/api/library/skills", "Invalid Gateway URL"},
      {"empty host", {{"gatewayUrl", "http://"}}, "/api/library", "Invalid Gateway URL"},
      {"port too large", {{"gatewayUrl", "http://h:65536"}}, "/api/library", "Invalid Gateway URL"},
      {"bad ipv4", {{"gatewayUrl", "http://1.2.3.256"}}, "/api/library", "Invalid Gateway URL"},
      // The gateway's own path stays in front: dots may not climb out of it either.
      {"out of the base path",
       {{"gatewayUrl", gateway_.base_url() + "/gw"}},
       "/api/library/../../../api/library",
       "Unsupported library request path"},
      {"base with a query",
       {{"gatewayUrl", gateway_.base_url() + "?x=1"}},
       "/api/library",
       "Unsupported library request path"},
  };
  // localhost:9 reads as scheme localhost and gets the scheme error, while no-scheme has no scheme
  // to judge and is invalid. 65536 is one above the largest port, and 256 one above the largest
  // IPv4 part.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(args(c.path, c.overrides)), "error: " + c.want);
  }
  // Requests add up over the loop, so one check at the end covers the cases that name the test
  // gateway.
  EXPECT_EQ(gateway_.requests(), json::array());

  EXPECT_EQ(call({{"gatewayUrl", "http://h"}, {"method", "GET"}, {"path", "/api/library"}}),
            "error: invalid args `args` for command `library_request`: missing field "
            "`accessToken`");
}

TEST_F(LibraryRequestTest, SendsToTheResolvedAddressUnderTheGatewaysPath) {
  // Method and gateway address are trimmed, the method is upper-cased and slashes at the end of
  // the address are dropped, so a base ending in /gw// gives /gw/api/library/skills. Dots are
  // allowed while the result stays in the library: /gw/api/library/../../api/library comes back to
  // /gw/api/library. Dots in the query are plain text.
  const struct {
    const char* name;
    json overrides;
    std::string path;
    std::string want_method;
    std::string want_target;
  } cases[] = {
      {"root", {}, "/api/library", "GET", "/api/library"},
      {"root with slash", {{"method", "get"}}, "/api/library/", "GET", "/api/library/"},
      {"blank lower-case post",
       {{"method", " post "}},
       "/api/library/install",
       "POST",
       "/api/library/install"},
      {"delete",
       {{"method", "Delete"}},
       "/api/library/install/u1",
       "DELETE",
       "/api/library/install/u1"},
      {"base path and slashes",
       {{"gatewayUrl", " " + gateway_.base_url() + "/gw// "}},
       "/api/library/skills",
       "GET",
       "/gw/api/library/skills"},
      {"dots that stay inside",
       {},
       "/api/library/a/../skills?q=../x",
       "GET",
       "/api/library/skills?q=../x"},
      {"dots back into the library",
       {{"gatewayUrl", gateway_.base_url() + "/gw"}},
       "/api/library/../../api/library",
       "GET",
       "/gw/api/library"},
      {"encoded as a browser sends it",
       {},
       "/api/library/skills/a b?q=p d&t=\"",
       "GET",
       "/api/library/skills/a%20b?q=p%20d&t=%22"},
      {"query kept",
       {},
       "/api/library/skills?targets=own&targets=codex",
       "GET",
       "/api/library/skills?targets=own&targets=codex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply has no data, so the answer is null in each case; the recorded request is what
    // differs.
    reply_any({{"success", true}});
    EXPECT_EQ(call(args(c.path, c.overrides)), "null");
    const json last = gateway_.requests().back();
    EXPECT_EQ(last["method"], c.want_method);
    EXPECT_EQ(last["path"], c.want_target);
  }
}

TEST_F(LibraryRequestTest, SendsTheTokenItsOwnUserAgentAndJsonOnlyWithABody) {
  const struct {
    const char* name;
    json overrides;
    std::optional<std::string> want_type;
    // A null body counts as none. An empty object is still a body, and the method does not matter:
    // GET and DELETE send theirs too, with the JSON content type.
    std::string want_body;
  } cases[] = {
      {"get without body", {}, std::nullopt, ""},
      {"null body", {{"body", nullptr}}, std::nullopt, ""},
      {"post without body", {{"method", "POST"}}, std::nullopt, ""},
      {"post with body",
       {{"method", "POST"}, {"body", {{"b", 1}, {"a", "é"}}}},
       "application/json",
       R"({"b":1,"a":"é"})"},
      {"delete with empty object",
       {{"method", "DELETE"}, {"body", json::object()}},
       "application/json",
       "{}"},
      {"get with body", {{"body", json::array({1})}}, "application/json", "[1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply_any({{"success", true}});
    EXPECT_EQ(call(args("/api/library/x", c.overrides)), "null");
    const json last = gateway_.requests().back();
    const std::string method =
        c.overrides.contains("method") ? c.overrides["method"].get<std::string>() : "GET";
    EXPECT_EQ(last["method"], method);
    EXPECT_EQ(last["headers"]["authorization"], "Bearer t");
    EXPECT_EQ(last["headers"]["user-agent"], "KestrovaleDesktop/0.1.0");
    EXPECT_EQ(last["headers"].contains("content-type"), c.want_type.has_value());
    if (c.want_type.has_value()) {
      EXPECT_EQ(last["headers"]["content-type"], *c.want_type);
    }
    // Compared as text: b stays before a, and é is sent as it is, not as an escape.
    EXPECT_EQ(last["body"], c.want_body);
  }
}

TEST_F(LibraryRequestTest, AnswersThePayloadOrTheGatewaysMessage) {
  // An object whose success is a boolean is an envelope: true gives its data, or null without any,
  // and false gives an error even with status 200. Other JSON, including success as the string
  // yes, is passed on whole. An error status wins over success true. The error text is
  // error.message if that is a string, else HTTP and the status.
  const struct {
    const char* name;
    int status;
    std::optional<json> body;
    // Text sent as it stands, for replies a json value cannot hold: no JSON at all, an empty body
    // or a repeated key. For the repeated b the last value wins but keeps the first one's place.
    std::optional<std::string> raw;
    std::string want;
  } cases[] = {
      {"success without data", 200, json{{"success", true}}, {}, "null"},
      {"success with data", 200, json{{"success", true}, {"data", {{"a", 1}}}}, {}, R"({"a":1})"},
      {"success with null data", 201, json{{"success", true}, {"data", nullptr}}, {}, "null"},
      {"bare array", 200, json::array({1, 2}), {}, "[1,2]"},
      {"bare object", 200, json{{"z", 1}, {"a", 2}}, {}, R"({"z":1,"a":2})"},
      {"success not a boolean", 200, json{{"success", "yes"}}, {}, R"({"success":"yes"})"},
      {"bare string", 200, json("hi"), {}, R"("hi")"},
      {"data with keys out of order and a repeated key",
       200,
       {},
       R"({"success":true,"data":{"b":{"d":1,"c":2},"a":1,"b":{"f":3,"e":4}}})",
       R"({"b":{"f":3,"e":4},"a":1})"},
      {"refused without message", 200, json{{"success", false}}, {}, "error: HTTP 200"},
      {"refused with message",
       200,
       json{{"success", false}, {"error", {{"message", "Already installed"}}}},
       {},
       "error: Already installed"},
      {"not found", 404, json{{"error", {{"message", "gone"}}}}, {}, "error: gone"},
      {"message not a string", 404, json{{"error", {{"message", 5}}}}, {}, "error: HTTP 404"},
      {"error status with success",
       500,
       json{{"success", true}, {"data", 1}},
       {},
       "error: HTTP 500"},
      {"no content", 204, {}, "", "error: Unexpected response shape (HTTP 204)"},
      {"html page",
       502,
       {},
       "<html><body>Bad gateway</body></html>",
       "error: Unexpected response shape (HTTP 502)"},
      {"not json on success", 200, {}, "ok", "error: Unexpected response shape (HTTP 200)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json reply = {{"path", "/api/library/skills"}, {"status", c.status}};
    if (c.body.has_value()) reply["body"] = *c.body;
    if (c.raw.has_value()) reply["rawBody"] = *c.raw;
    gateway_.queue_reply(reply);
    EXPECT_EQ(call(args("/api/library/skills")), c.want);
  }
}

TEST_F(LibraryRequestTest, UnreachableGatewayIsANetworkFailure) {
  // With the port closed there is no HTTP status to report, so the page gets one fixed text
  // without the address.
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
  EXPECT_EQ(call(args("/api/library/skills", {{"gatewayUrl", closed}})),
            "error: Network request failed");
}

// The href is a normal form: scheme and host in lower case, the default port dropped even when
// written 0443, an empty path as /, the fragment cut off. %2f is not a separator, so ..%2f stays
// an ordinary segment.
TEST(LibraryUrlTest, ReadsAddressesAsABrowserDoes) {
  const struct {
    // IPv4 hosts may be short or in other bases: in 0x7f.1 the first part is 127 and the last
    // fills the other three bytes, and 2130706433 is 127 * 16777216 + 1, so both become 127.0.0.1.
    // In IPv6 the first of two equally long zero runs is shortened.
    std::string text;
    // No value means that the address is refused, as with a port that is no number, a blank in the
    // host, five IPv4 parts or a host with letters beyond ASCII.
    std::optional<std::string> want_href;
    std::string want_path;
  } cases[] = {
      {"HTTP://Example.COM:80/a/./b/../c", "http://example.com/a/c", "/a/c"},
      {"https://h:443", "https://h/", "/"},
      {"https://h:0443/x", "https://h/x", "/x"},
      {"http://h:8080/x/..", "http://h:8080/", "/"},
      {"http://h/x/.", "http://h/x/", "/x/"},
      {"http:\\\\h\\a\\%2E\\b", "http://h/a/b", "/a/b"},
      {"  http://h/a\tb\n  ", "http://h/ab", "/ab"},
      {"http://h/a/%2e%2E/b", "http://h/b", "/b"},
      {"http://h/a/..%2f/b", "http://h/a/..%2f/b", "/a/..%2f/b"},
      {"http://h/p?q=a'b c#frag", "http://h/p?q=a%27b%20c", "/p"},
      {"http://h/{é}", "http://h/%7B%C3%A9%7D", "/%7B%C3%A9%7D"},
      {"http://0x7f.1:9/", "http://127.0.0.1:9/", "/"},
      {"http://2130706433/", "http://127.0.0.1/", "/"},
      {"http://[0:0:0:0:0:0:0:1]:9/", "http://[::1]:9/", "/"},
      {"http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/", "/"},
      {"http://u:p w@h/", "http://u:p%20w@h/", "/"},
      {"http://h%41/", "http://ha/", "/"},
      {"http://h:x/", std::nullopt, ""},
      {"http://h h/", std::nullopt, ""},
      {"http://[::1/", std::nullopt, ""},
      {"http://1.2.3.4.5/", std::nullopt, ""},
      {"http://bücher.example/", std::nullopt, ""},
      {"1http://h/", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = parse_web_url(c.text);
    ASSERT_EQ(url.has_value(), c.want_href.has_value());
    // A refused address has nothing more to compare, and reading url below needs a value.
    if (!url.has_value()) continue;
    EXPECT_EQ(url->href, *c.want_href);
    EXPECT_EQ(url->path, c.want_path);
  }
  // Other schemes are named but not read further.
  EXPECT_EQ(parse_web_url("mailto:a@b")->scheme, "mailto");
}

}  // namespace
}  // namespace kestrovale::app::commands::library
