/*
 * Tests the page commands in two settings. With a real Chromium, a session goes from creation
 * through navigation, typing and clicking to its close, and local HTML fixtures show the effects.
 * With a DevTools fake, a session is put into the shared state by hand, its websocket address
 * pointing at the fake, so that exact requests and awkward replies can be checked. Unknown ids and
 * a poisoned lock need neither.
 */
#include "src/commands/browser/browser.h"

#include "app/commands/browser/browser_fixture.h"
#include "support/fake_devtools.h"
#include "support/poll_until.h"

namespace kestrovale::app::commands::browser {
namespace {

using kestrovale::testing::DevToolsFrame;
using kestrovale::testing::FakeDevTools;
using kestrovale::testing::poll_until;
using kestrovale::testing::result_frame;
using json = nlohmann::ordered_json;

std::string file_url(std::string_view fixture) {
  return "file://" + browser_fixture(fixture).string();
}

// Processes whose command line names `text`.
bool process_mentions(const std::string& text) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    // Entries without a cmdline file, and processes that have just ended, read as empty text and
    // do not match. Arguments in cmdline are separated by null bytes, so the text must lie within
    // one argument.
    const std::string cmdline = read_text(entry.path() / "cmdline");
    if (cmdline.find(text) != std::string::npos) return true;
  }
  return false;
}

class BrowserTest : public BrowserCommandsTest {
 protected:
  // A session on Debian's Chromium, headless.
  std::string open_chromium() {
    setenv("KESTROVALE_BROWSER_PATH", browser_fixture("chromium-no-sandbox").c_str(), 1);
    const json created = result_of(call("browser_create_session", json::object()));
    EXPECT_EQ(created["url"], "about:blank");
    return created.value("sessionId", "");
  }

  // A session whose page is `server`, held by a stand-in process.
  void add_session(const std::string& id, const std::string& websocket_url) {
    // A session is built around a child process, so a sleeping one fills that place; the DevTools
    // traffic goes to the websocket address instead.
    auto child = os::launch({.argv = {"sleep", "600"}});
    ASSERT_TRUE(child.has_value());
    auto session = std::make_shared<BrowserSession>(std::move(child).value(), dir_.path() / id);
    session->websocket_url = websocket_url;
    // The address is filled in first and the map changed under its mutex, so a command cannot find
    // a half-built session.
    std::lock_guard lock(state_->mutex);
    state_->sessions[id] = session;
  }

  json elements(const std::string& id, std::string_view fixture, json goal) {
    result_of(call("browser_navigate", {{"sessionId", id}, {"url", file_url(fixture)}}));
    return result_of(call("browser_get_elements", {{"sessionId", id}, {"goal", goal}}));
  }
};

TEST_F(BrowserTest, PageActionsDriveARealBrowserUntilItIsClosed) {
  const std::string id = open_chromium();
  const auto profile = profiles().at(0);
  const std::string url = file_url("form.html");
  EXPECT_EQ(result_of(call("browser_navigate", {{"sessionId", id}, {"url", url}})),
            (json{{"title", "Form"}, {"url", url}}));
  EXPECT_EQ(
      result_of(call("browser_type", {{"sessionId", id}, {"selector", "#q"}, {"text", "hello"}})),
      (json{{"sessionId", id}, {"typed", true}, {"selector", "#q"}}));
  EXPECT_EQ(result_of(call("browser_click", {{"sessionId", id}, {"selector", "#go"}})),
            (json{{"sessionId", id}, {"clicked", true}, {"selector", "#go"}}));
  json shot = result_of(call("browser_screenshot", {{"sessionId", id}, {"fullPage", false}}));
  // The title is hello only if the typed text reached the field and the click then acted on it, so
  // this one value checks both steps.
  EXPECT_EQ(shot["title"], "hello");
  EXPECT_EQ(shot["url"], url);
  EXPECT_TRUE(shot["screenshot"].get<std::string>().starts_with("iVBORw0KGgo"));

  // An error thrown in the page becomes the command's error text, and the session stays usable for
  // the calls after it.
  EXPECT_TRUE(error_of(call("browser_click", {{"sessionId", id}, {"selector", "#missing"}}))
                  .starts_with("browser runtime evaluation failed: Error: selector not found"));
  // Quotes and backslashes in a selector reach the page unchanged.
  result_of(call("browser_click", {{"sessionId", id}, {"selector", R"([data-x="a\"b\\c"])"}}));
  shot = result_of(call("browser_screenshot", {{"sessionId", id}}));
  EXPECT_EQ(shot["title"], "quoted");
  EXPECT_EQ(error_of(call("browser_navigate", {{"sessionId", id}, {"url", "data:text/html,x"}})),
            "unsupported browser url scheme: data");

  EXPECT_EQ(result_of(call("browser_close_session", {{"sessionId", id}})),
            (json{{"sessionId", id}, {"closed", true}}));
  EXPECT_FALSE(std::filesystem::exists(profile));
  // The browser's processes may take a moment to vanish after the close, so this polls. The
  // profile path was passed on the command line and belongs to this session alone.
  EXPECT_TRUE(poll_until([&] { return !process_mentions(profile.string()); }));
  EXPECT_EQ(error_of(call("browser_close_session", {{"sessionId", id}})),
            "browser session not found: " + id);
}

TEST_F(BrowserTest, ElementDiscoveryListsVisibleInteractiveElements) {
  const std::string id = open_chromium();
  json found = elements(id, "elements.html", "search");
  ASSERT_EQ(found["elements"].size(), 4u) << found.dump();
  EXPECT_EQ(found["elements"][1], (json{{"selector", "#q"},
                                        {"type", "input"},
                                        {"label", "Search"},
                                        {"suggestedAction", "type"}}));
  // The goal search matches the label Search, so case does not count, and that element, second in
  // the page's list, moves to the front of the suggestions with confidence 1. The next one has
  // 0.5.
  EXPECT_EQ(found["suggestions"][0],
            (json{{"action", "type #q"},
                  {"confidence", 1},
                  {"reasoning",
                   "Visible element matched the page goal or is a likely interaction target."}}));
  EXPECT_EQ(found["suggestions"][1]["confidence"], 0.5);

  found = elements(id, "elements.html", nullptr);
  EXPECT_EQ(found["suggestions"].size(), 4u);
  for (const json& suggestion : found["suggestions"]) {
    EXPECT_EQ(suggestion["confidence"], 0.5);
    EXPECT_EQ(suggestion["reasoning"], "Visible interactive element.");
  }
  EXPECT_EQ(found["suggestions"][0]["action"],
            found["elements"][0]["suggestedAction"].get<std::string>() + " " +
                found["elements"][0]["selector"].get<std::string>());

  found = elements(id, "many.html", nullptr);
  // Suggestions have a lower limit than elements: 80 elements give 5 here, while the 4 of the
  // earlier page gave 4.
  EXPECT_EQ(found["elements"].size(), 80u);
  EXPECT_EQ(found["suggestions"].size(), 5u);

  found = elements(id, "long.html", nullptr);
  ASSERT_EQ(found["elements"].size(), 2u);
  EXPECT_EQ(found["elements"][0]["label"], std::string(120, 'x'));
  // The second element is named by its place in the tree instead of an id; the click below shows
  // that the path works as a selector as it stands.
  const std::string path = found["elements"][1]["selector"];
  EXPECT_EQ(path, "div:nth-child(1) > div:nth-child(1) > p:nth-child(1) > button:nth-child(1)");
  result_of(call("browser_click", {{"sessionId", id}, {"selector", path}}));
}

TEST_F(BrowserTest, ScreenshotAsksForTheWholePageUnlessToldOtherwise) {
  // Evaluation fails, the capture succeeds, and other methods get an empty result. Title and url
  // are optional, so the screenshot still succeeds with both as null.
  FakeDevTools server([](const json& request) {
    if (request["method"] == "Runtime.evaluate") {
      return std::vector{kestrovale::testing::text_frame(
          json{{"id", request["id"]}, {"error", {{"message", "gone"}}}}.dump())};
    }
    if (request["method"] == "Page.captureScreenshot") {
      return std::vector{result_frame(request, {{"data", "iVBORw0KGgo="}})};
    }
    return std::vector{result_frame(request, json::object())};
  });
  add_session("s", server.url());
  // Null counts as not given, so it asks for the whole page just as true does.
  for (const json& full_page : {json(false), json(true), json(nullptr)}) {
    const Answer shot = call("browser_screenshot", {{"sessionId", "s"}, {"fullPage", full_page}});
    EXPECT_EQ(shot.text, R"({"success":true,"result":{"sessionId":"s","screenshot":"iVBORw0KGgo=",)"
                         R"("title":null,"url":null}})");
    const auto requests = server.requests();
    // One more request follows the capture, so it is second from the end. Counting from the end
    // also works while the list grows over the rounds.
    const json& capture = requests.at(requests.size() - 2);
    // The id is taken from the request itself because its number is not fixed here. Comparing text
    // also checks the field order.
    EXPECT_EQ(capture.dump(), R"({"id":)" + capture["id"].dump() +
                                  R"(,"method":"Page.captureScreenshot","params":{"format":"png",)"
                                  R"("fromSurface":true,"captureBeyondViewport":)" +
                                  (full_page != false ? "true" : "false") + "}}");
  }

  FakeDevTools no_data(
      [](const json& request) { return std::vector{result_frame(request, json::object())}; });
  add_session("t", no_data.url());
  EXPECT_EQ(call("browser_screenshot", {{"sessionId", "t"}}).text,
            R"({"success":false,"error":"browser response missing data"})");
}

TEST_F(BrowserTest, UnknownSessionsAndPoisonedStateAnswerWithoutDevToolsCalls) {
  const std::vector<std::pair<std::string, json>> commands = {
      {"browser_navigate", {{"sessionId", "x"}, {"url", "about:blank"}}},
      {"browser_screenshot", {{"sessionId", "x"}}},
      {"browser_click", {{"sessionId", "x"}, {"selector", "a"}}},
      {"browser_type", {{"sessionId", "x"}, {"selector", "a"}, {"text", "t"}}},
      {"browser_get_elements", {{"sessionId", "x"}}},
      {"browser_close_session", {{"sessionId", "x"}}},
  };
  for (const auto& [name, args] : commands) {
    EXPECT_EQ(error_of(call(name, args)), "browser session not found: x") << name;
  }
  // The same calls with the same unknown id now give the lock error, so the lock is checked before
  // the id.
  poison_browser_state_for_testing(*state_);
  for (const auto& [name, args] : commands) {
    EXPECT_EQ(error_of(call(name, args)), "browser runtime state lock poisoned") << name;
  }
  // Missing arguments fail the call itself, with ok false, even on poisoned state, so they are
  // read before the state is touched. The errors above arrive inside a normal answer.
  const Answer unreadable = call("browser_click", {{"sessionId", "x"}});
  EXPECT_FALSE(unreadable.ok);
  EXPECT_EQ(unreadable.value,
            "invalid args `args` for command `browser_click`: missing field `selector`");
}

}  // namespace
}  // namespace kestrovale::app::commands::browser
