/*
 * Starts browsers through the routed create and close commands, with a script standing in for the
 * real program. A test tells the script how to behave through environment variables set before the
 * call, then reads the files it leaves: one with its pid and arguments, one with the HTTP request
 * it got. Failure tests use the recorded pid and the list of profile folders to check what a late
 * failure leaves behind. The port and address helpers are called directly, without a process.
 */
#include <signal.h>

#include <regex>

#include "app/commands/browser/browser_fixture.h"

namespace kestrovale::app::commands::browser {
namespace {

using json = nlohmann::ordered_json;

class BrowserLaunchTest : public BrowserCommandsTest {
 protected:
  // The environment belongs to the whole process, so what an earlier test set is removed here. The
  // base class has already built dir_, which record() and requests() need.
  BrowserLaunchTest() {
    for (const char* name :
         {"FAKE_BROWSER_REPLY", "FAKE_BROWSER_STATUS", "FAKE_BROWSER_PORT_LINE"}) {
      unsetenv(name);
    }
    setenv("FAKE_BROWSER_RECORD", record().c_str(), 1);
    setenv("FAKE_BROWSER_REQUESTS", requests().c_str(), 1);
  }
  // The candidate list lives outside the fixture object, so without this reset the next test in
  // the process would search a leftover list.
  ~BrowserLaunchTest() override { set_browser_candidates_for_testing(std::nullopt); }

  void use_fake_browser() {
    setenv("KESTROVALE_BROWSER_PATH", browser_fixture("fake-browser.mjs").c_str(), 1);
  }

  std::filesystem::path record() const { return dir_.path() / "record.json"; }
  std::filesystem::path requests() const { return dir_.path() / "requests.jsonl"; }

  json recorded() const { return json::parse(read_text(record())); }

  // The fake browser has ended and been reaped.
  void expect_gone(const json& record) {
    // Signal 0 sends nothing and only asks whether the pid exists. An unreaped zombie still
    // answers, so a failing call shows that the process was waited for as well.
    EXPECT_NE(::kill(record["pid"].get<pid_t>(), 0), 0);
    EXPECT_TRUE(profiles().empty());
  }
};

TEST_F(BrowserLaunchTest, SearchRunsBeforeTheUrlRuleAndStartsNothingForARefusedUrl) {
  set_browser_candidates_for_testing(std::vector<std::filesystem::path>{"/bin/true"});
  struct Case {
    std::string url;
    std::string want;
  };
  // The candidate above exists, so these errors come from the URL rule. localhost:3000 reads as
  // scheme localhost followed by 3000; example has no colon and so no scheme at all.
  for (const Case& c : std::vector<Case>{
           {"javascript:alert(1)", "unsupported browser url scheme: javascript"},
           {"localhost:3000", "unsupported browser url scheme: localhost"},
           {"example", "invalid browser url: relative URL without a base"},
       }) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(error_of(call("browser_create_session", {{"url", c.url}})), c.want);
    EXPECT_TRUE(profiles().empty());
  }

  set_browser_candidates_for_testing(std::vector<std::filesystem::path>{dir_.path() / "none"});
  const std::string not_found =
      "No Chrome/Chromium browser runtime found. Install Chrome/Chromium or set "
      "KESTROVALE_BROWSER_PATH.";
  // The URL is as bad as before, yet the missing browser is what gets reported, so the search
  // comes first.
  EXPECT_EQ(error_of(call("browser_create_session", {{"url", "javascript:x"}})), not_found);
  setenv("KESTROVALE_BROWSER_PATH", (dir_.path() / "missing").c_str(), 1);
  EXPECT_EQ(error_of(call("browser_create_session", json::object())), not_found);

  // A folder exists, so the search accepts it and the failure comes only when it is to be
  // executed.
  setenv("KESTROVALE_BROWSER_PATH", dir_.path().c_str(), 1);
  const std::string text = error_of(call("browser_create_session", json::object()));
  EXPECT_TRUE(text.starts_with("failed to start browser runtime at " + dir_.path().string() + ": "))
      << text;
  EXPECT_TRUE(profiles().empty());
}

TEST_F(BrowserLaunchTest, LaunchRegistersTheSessionOpenedThroughTheEndpoint) {
  use_fake_browser();
  setenv("FAKE_BROWSER_PORT_LINE", " {port} ", 1);
  // The browser gets this text raw as its last argument, while the endpoint gets it
  // percent-encoded: the blank becomes %20 and é its two UTF-8 bytes, %C3%A9.
  const std::string url = "http://127.0.0.1:9/a b?q=x&y=\u00e9";
  const json first = result_of(call("browser_create_session", {{"url", url}}));
  EXPECT_EQ(first["url"], url);
  EXPECT_EQ(first["title"], nullptr);
  const std::string id = first["sessionId"];
  ASSERT_TRUE(std::regex_match(id, std::regex("desktop-browser-[0-9]+")));

  // Record and profile are taken before the second launch, which overwrites the record file and
  // adds a second folder in no fixed order.
  const json record = recorded();
  const auto profile = profiles().at(0);
  EXPECT_TRUE(std::regex_match(profile.filename().string(),
                               std::regex("kestrovale-browser-" + id + "-[0-9]{13}")));
  const std::vector<std::string> want = {"--remote-debugging-port=0",
                                         "--user-data-dir=" + profile.string(),
                                         "--no-first-run",
                                         "--no-default-browser-check",
                                         "--disable-background-networking",
                                         "--disable-sync",
                                         "--disable-extensions",
                                         "--hide-scrollbars",
                                         "--window-size=1280,900",
                                         "--headless=new",
                                         url};
  EXPECT_EQ(record["args"].get<std::vector<std::string>>(), want);
  EXPECT_EQ(json::parse(read_text(requests())),
            (json{{"method", "PUT"},
                  {"url", "/json/new?http%3A%2F%2F127.0.0.1%3A9%2Fa%20b%3Fq%3Dx%26y%3D%C3%A9"}}));

  setenv("FAKE_BROWSER_PORT_LINE", "+{port}", 1);
  setenv("FAKE_BROWSER_REPLY",
         R"({"webSocketDebuggerUrl":"ws://x","url":"about:blank#p","title":"T"})", 1);
  const json second = result_of(call("browser_create_session", {{"headless", false}}));
  EXPECT_EQ(second["url"], "about:blank#p");
  EXPECT_EQ(second["title"], "T");
  // The prefix desktop-browser- is 16 characters long. The rest is compared as numbers, since as
  // text 10 would sort before 9.
  EXPECT_GT(std::stoull(second["sessionId"].get<std::string>().substr(16)),
            std::stoull(id.substr(16)));
  const auto args = recorded()["args"].get<std::vector<std::string>>();
  EXPECT_EQ(args.size(), 10u);
  EXPECT_EQ(args.back(), "about:blank");
  EXPECT_EQ(std::count(args.begin(), args.end(), "--headless=new"), 0);

  EXPECT_EQ(result_of(call("browser_close_session", {{"sessionId", id}})),
            (json{{"sessionId", id}, {"closed", true}}));
  EXPECT_EQ(error_of(call("browser_close_session", {{"sessionId", id}})),
            "browser session not found: " + id);
  EXPECT_NE(::kill(record["pid"].get<pid_t>(), 0), 0);
  EXPECT_FALSE(std::filesystem::exists(profile));
  EXPECT_EQ(profiles().size(), 1u);
}

TEST_F(BrowserLaunchTest, FailedPageCreationEndsTheBrowserAndRemovesItsProfile) {
  use_fake_browser();
  struct Case {
    std::string status;
    std::string reply;
    std::string want;
  };
  // 299 with an empty object gets past the status check and fails on the missing field, so success
  // is not limited to 200. An empty address counts as missing too. The last reply is not JSON, and
  // its error is compared by prefix.
  for (const Case& c : std::vector<Case>{
           {"404", "{}", "browser page creation failed: HTTP 404 Not Found"},
           {"299", "{}", "browser response missing webSocketDebuggerUrl"},
           {"200", R"({"webSocketDebuggerUrl":""})",
            "browser response missing webSocketDebuggerUrl"},
           {"200", "nope", "invalid browser page response: "},
       }) {
    SCOPED_TRACE(c.want);
    setenv("FAKE_BROWSER_STATUS", c.status.c_str(), 1);
    setenv("FAKE_BROWSER_REPLY", c.reply.c_str(), 1);
    const std::string text = error_of(call("browser_create_session", json::object()));
    EXPECT_TRUE(text.starts_with(c.want)) << text;
    expect_gone(recorded());
  }
}

TEST_F(BrowserLaunchTest, BrowserWithoutAPortIsEndedAfterTheWait) {
  use_fake_browser();
  setenv("FAKE_BROWSER_PORT_LINE", "-1", 1);
  EXPECT_EQ(error_of(call("browser_create_session", json::object())),
            "browser runtime did not expose a DevTools port in time");
  expect_gone(recorded());
}

TEST_F(BrowserLaunchTest, PoisonedStateRefusesRegistrationLookupAndClose) {
  use_fake_browser();
  poison_browser_state_for_testing(*state_);
  const std::string poisoned = "browser runtime state lock poisoned";
  EXPECT_EQ(error_of(call("browser_create_session", json::object())), poisoned);
  // The record file exists, so the browser had already been started when registration was refused,
  // and the launch had to undo it.
  expect_gone(recorded());
  // Id x is unknown as well, but the poisoned lock is reported before the lookup.
  EXPECT_EQ(error_of(call("browser_close_session", {{"sessionId", "x"}})), poisoned);
  EXPECT_EQ(error_of(call("browser_click", {{"sessionId", "x"}, {"selector", "a"}})), poisoned);
}

TEST(BrowserLaunchPortTest, FirstLineGivesThePortWhenItHoldsAnUnsigned16BitNumber) {
  struct Case {
    std::string_view text;
    std::optional<std::uint16_t> want;
  };
  // Only the text up to the first newline counts, with blanks and a carriage return trimmed and a
  // leading plus allowed. 70000 does not fit 16 bits, and a text starting with a newline has an
  // empty first line.
  for (const Case& c : std::vector<Case>{{" 9222 \n/devtools/browser/x", 9222},
                                         {"+9222", 9222},
                                         {"9222\r\n", 9222},
                                         {"65535", 65535},
                                         {"-1", std::nullopt},
                                         {"70000", std::nullopt},
                                         {"port", std::nullopt},
                                         {"+", std::nullopt},
                                         {"", std::nullopt},
                                         {"\n9222", std::nullopt}}) {
    EXPECT_EQ(parse_devtools_port(c.text), c.want) << c.text;
  }
}

TEST(BrowserLaunchPortTest, PageCreationAddressFormEncodesTheUrl) {
  EXPECT_EQ(page_creation_address(9222, "about:blank"),
            "http://127.0.0.1:9222/json/new?about%3Ablank");
  EXPECT_EQ(page_creation_address(1, "a*-._~+"), "http://127.0.0.1:1/json/new?a*-._%7E%2B");
}

}  // namespace
}  // namespace kestrovale::app::commands::browser
