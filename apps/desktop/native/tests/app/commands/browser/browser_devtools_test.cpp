/*
 * Checks how one DevTools command is sent over a websocket and matched to its reply, and how the
 * helpers around it read results, vet addresses and build page scripts. The websocket tests run
 * cdp_call to its end against a scripted server that chooses its frames from the request it
 * received, so a script can echo or alter the request's id. The remaining tests call plain
 * functions and need no server. Most error texts are compared in full, so a change of wording in
 * the commands shows up here.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "src/commands/browser/browser_internal.h"
#include "support/fake_devtools.h"
#include "support/run_awaitable.h"

namespace kestrovale::app::commands::browser {
namespace {

namespace asio = boost::asio;
using kestrovale::testing::DevToolsFrame;
using kestrovale::testing::FakeDevTools;
using kestrovale::testing::result_frame;
using kestrovale::testing::text_frame;
using json = nlohmann::ordered_json;

// Lets the awaited result reach a caller that is not a coroutine by writing it through a pointer,
// which must stay valid until the coroutine ends. The other parameters are taken by value, so the
// coroutine owns them while it is suspended.
asio::awaitable<void> cdp_into(BrowserOutcome* out, std::string url, std::string method,
                               json params, std::chrono::milliseconds timeout) {
  *out = co_await cdp_call(std::move(url), std::move(method), std::move(params), timeout);
}

BrowserOutcome call(const std::string& url,
                    std::chrono::milliseconds timeout = kDevToolsReplyTimeout) {
  // Starts as a successful null, so a run that wrote nothing would show up as null and not as an
  // error.
  BrowserOutcome out = json();
  kestrovale::testing::run_awaitable(cdp_into(&out, url, "X.y", json{{"a", 1}}, timeout));
  return out;
}

// Records a test failure on an unexpected success and returns an empty string, so error() is not
// read from an outcome that holds a value. The caller's own comparison still runs.
std::string error_text(const BrowserOutcome& outcome) {
  EXPECT_FALSE(outcome.has_value());
  return outcome.has_value() ? std::string() : outcome.error().text;
}

// Frames that are not the reply are skipped and the wait goes on: an event, a binary frame,
// replies with the id one higher or negative, and an array. The negative one carries an error,
// which must not be taken for this call's failure. The real reply comes last, so stopping early at
// one of the others would fail the test.
TEST(BrowserDevtoolsTest, CdpCallPassesOverEverythingButItsOwnReply) {
  FakeDevTools server([](const json& request) {
    const auto id = request["id"].get<std::uint64_t>();
    return std::vector<DevToolsFrame>{
        text_frame(R"({"method":"Page.loadEventFired","params":{}})"),
        {DevToolsFrame::Kind::Binary, "\x01\x02"},
        text_frame(json{{"id", id + 1}, {"result", {{"other", true}}}}.dump()),
        text_frame(json{{"id", -1}, {"error", "negative"}}.dump()),
        text_frame("[1,2]"),
        result_frame(request, {{"ok", 1}}),
    };
  });
  const BrowserOutcome outcome = call(server.url());
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text;
  EXPECT_EQ(*outcome, (json{{"ok", 1}}));
  const json request = server.requests().at(0);
  EXPECT_TRUE(request["id"].is_number_unsigned());
  EXPECT_EQ(request["method"], "X.y");
  EXPECT_EQ(request["params"], (json{{"a", 1}}));
  // A reply without "result" answers an empty object.
  FakeDevTools bare([](const json& r) {
    return std::vector{text_frame(json{{"id", r["id"]}}.dump())};
  });
  EXPECT_EQ(call(bare.url()).value(), json::object());
}

TEST(BrowserDevtoolsTest, CdpCallFailsWithTheTextOfEachBadReply) {
  // A script answers the request, and want is the whole error text, or just its beginning when
  // prefix_only is set because the rest is the JSON parser's own wording.
  struct Case {
    std::string name;
    FakeDevTools::Script script;
    std::string want;
    bool prefix_only = false;
  };
  const std::vector<Case> cases = {
      {"ErrorReply",
       [](const json& r) {
         // The reply puts message before code, but the expected text has code first: the error
         // object is written out with its keys sorted.
         return std::vector{text_frame(R"({"id":)" + r["id"].dump() +
                                       R"(,"error":{"message":"m","code":-32000}})")};
       },
       R"(browser command X.y failed: {"code":-32000,"message":"m"})"},
      {"StringId",
       [](const json& r) {
         // Dumping the id turns a number such as 1 into the string "1". That does not count as the
         // same id, so the reply is passed over and the call times out.
         return std::vector{
             text_frame(json{{"id", r["id"].dump()}, {"result", json::object()}}.dump())};
       },
       "browser command timed out: X.y"},
      {"FloatId",
       [](const json& r) {
         // Written as text to get a decimal point: id 1 comes back as 1.0, which equals it as a
         // number but is still not accepted as the reply.
         return std::vector{text_frame(R"({"id":)" + r["id"].dump() + R"(.0,"result":{}})")};
       },
       "browser command timed out: X.y"},
      {"EventsOnly",
       [](const json&) { return std::vector{text_frame(R"({"method":"Page.frameNavigated"})")}; },
       "browser command timed out: X.y"},
      {"NotJson", [](const json&) { return std::vector{text_frame("hello")}; },
       "invalid browser websocket payload: ", true},
      {"Closed", [](const json&) { return std::vector{DevToolsFrame{DevToolsFrame::Kind::Close}}; },
       "browser websocket closed during X.y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDevTools server(c.script);
    // The wait is cut short: nothing here answers in time, however long the wait.
    const std::string text = error_text(call(server.url(), std::chrono::milliseconds(300)));
    if (c.prefix_only) {
      EXPECT_TRUE(text.starts_with(c.want)) << text;
      // Something has to follow the prefix, so an error that lost the parser's detail would fail.
      EXPECT_GT(text.size(), c.want.size());
    } else {
      EXPECT_EQ(text, c.want);
    }
  }
}

// Binding to port 0 lets the system pick a free port. Its number has to be read before the
// acceptor closes; after that nothing listens there. An address with the wrong scheme and one that
// is no address at all fail with the same opening words as the refused connection.
TEST(BrowserDevtoolsTest, CdpCallFailsToConnectWhenNothingListens) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  acceptor.close();
  for (const std::string& url : {"ws://127.0.0.1:" + std::to_string(port) + "/devtools/page/A",
                                 std::string("http://127.0.0.1:9/x"), std::string("not a url")}) {
    SCOPED_TRACE(url);
    const std::string text = error_text(call(url));
    EXPECT_TRUE(text.starts_with("failed to connect to browser DevTools websocket: ")) << text;
  }
}

// A string description wins, even an empty one. Without a description, a string value is used,
// then a string text, then the fixed wording. A description of another type does not fall back to
// the value: with description 5, value "v" and text "Uncaught", the answer is "Uncaught".
TEST(BrowserDevtoolsTest, EvaluationExceptionTextFollowsTheFirstUsableField) {
  struct Case {
    std::string name;
    json details;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"Description",
       {{"exception", {{"description", "Error: boom"}, {"value", "v"}}}, {"text", "t"}},
       "Error: boom"},
      {"EmptyDescription", {{"exception", {{"description", ""}}}, {"text", "t"}}, ""},
      {"NonStringDescriptionUsesText",
       {{"exception", {{"description", 5}, {"value", "v"}}}, {"text", "Uncaught"}},
       "Uncaught"},
      {"Value", {{"exception", {{"value", "thrown"}}}, {"text", "t"}}, "thrown"},
      {"NonStringValueUsesText", {{"exception", {{"value", 3}}}, {"text", "t"}}, "t"},
      {"TextOnly", {{"text", "Uncaught"}}, "Uncaught"},
      {"Nothing", {{"text", 1}}, "unknown runtime exception"},
      {"NotAnObject", "boom", "unknown runtime exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(check_evaluation_exception({{"exceptionDetails", c.details}})),
              "browser runtime evaluation failed: " + c.want);
  }
  // Without exceptionDetails the reply is handed back unchanged, also when it is not an object.
  const json plain = {{"result", {{"value", 1}}}};
  EXPECT_EQ(check_evaluation_exception(plain).value(), plain);
  EXPECT_EQ(check_evaluation_exception(json::array()).value(), json::array());
}

// Empty, wrongly typed and absent values share one error, as does a reply that is not an object,
// so a caller that gets a string can rely on it not being empty.
TEST(BrowserDevtoolsTest, RequiredJsonStringTreatsEmptyLikeMissing) {
  EXPECT_EQ(required_json_string({{"data", "abc"}}, "data").value(), "abc");
  for (const json& value : {json{{"data", ""}}, json{{"data", 1}}, json::object(), json("data")}) {
    EXPECT_EQ(required_json_string(value, "data").error().text, "browser response missing data");
  }
}

TEST(BrowserDevtoolsTest, BrowserUrlRuleAcceptsOnlyWebFileAndAboutAddresses) {
  // The scheme is matched without regard to case, and a space or an accented letter in the address
  // is no reason to refuse it.
  for (const std::string_view url : {"HTTPS://host/", "about:blank", "file:///tmp/form.html",
                                     "http://127.0.0.1:9/a b?q=x&y=é", "http://[::1]:3000/"}) {
    EXPECT_TRUE(check_browser_url(url).has_value()) << url;
  }
  struct Case {
    std::string_view url;
    std::string_view want;
  };
  for (const Case& c : std::vector<Case>{
           {"javascript:alert(1)", "unsupported browser url scheme: javascript"},
           {"data:text/html,x", "unsupported browser url scheme: data"},
           {"chrome://settings", "unsupported browser url scheme: chrome"},
           {"localhost:3000", "unsupported browser url scheme: localhost"},
           {"example", "invalid browser url: relative URL without a base"},
           {"http://", "invalid browser url: empty host"},
           {"http://host:99999/", "invalid browser url: invalid port number"},
       }) {
    EXPECT_EQ(check_browser_url(c.url).error().text, c.want) << c.url;
  }
}

// Selectors and goals are put into the scripts as JSON string literals, so quotes, backslashes and
// control characters cannot end the literal early. The slash and the accented letter stay as they
// are.
TEST(BrowserDevtoolsTest, PageScriptsCarrySelectorsAndGoalsAsJsonLiterals) {
  EXPECT_EQ(json_string_literal("a\"b\\c/\u00e9\n\x01"), R"("a\"b\\c/é\n\u0001")");
  // The selector sits between fixed parts of 53 and 207 (click) or 162 (type) characters.
  EXPECT_EQ(centre_script("").size(), 53u + 2u + 207u);
  EXPECT_EQ(focus_script("").size(), 53u + 2u + 162u);
  EXPECT_TRUE(centre_script("#q").starts_with(
      "(() => {\n          const el = document.querySelector(\"#q\");\n"));
  // The goal goes in as given and is lower-cased by the script inside the page, not before it is
  // sent.
  EXPECT_TRUE(
      discovery_script("x").starts_with("(() => {\n          const goal = \"x\".toLowerCase();"));
}

}  // namespace
}  // namespace kestrovale::app::commands::browser
