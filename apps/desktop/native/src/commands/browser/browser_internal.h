// Shared by the .cpp files of the browser family: the session record and its registry, the
// DevTools client, the launch and the page actions.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/launcher.h"
#include "os/result.h"
#include "src/commands/browser/browser_state.h"

namespace kestrovale::app::commands::browser {

// Texts that several files of the family produce.
inline constexpr std::string_view kLockPoisoned = "browser runtime state lock poisoned";
inline constexpr std::string_view kSessionNotFound = "browser session not found: {}";

// The outcome of a browser action: its result value, or one error text (the kind carries no
// meaning for the caller).
using BrowserOutcome = os::Result<nlohmann::ordered_json>;

// {"success": true, "result": ...} or {"success": false, "error": ...}.
nlohmann::ordered_json to_tool_exec_result(const BrowserOutcome& outcome);

// ---------------------------------------------------------------------------------------------
// Sessions and the registry (browser_registry.cpp).

// One open browser: its process, the profile folder given to it and the page it drives.
// Destroying a session that was not closed closes it, so that dropping the registry ends every
// browser it still holds.
struct BrowserSession {
  BrowserSession(os::Child process, std::filesystem::path profile)
      : browser_process(std::move(process)), profile_dir(std::move(profile)) {}
  ~BrowserSession();
  BrowserSession(const BrowserSession&) = delete;
  BrowserSession& operator=(const BrowserSession&) = delete;

  std::optional<os::Child> browser_process;
  std::filesystem::path profile_dir;
  std::string websocket_url;
  std::optional<std::string> page_url;
  std::optional<std::string> page_title;
};

// Ends the browser's whole process group, waits for its main process and removes the profile
// folder; every failure is ignored and a second call does nothing. Blocks: not on an event-loop
// worker.
void close_browser_session(BrowserSession& session);

// The next value of the process-wide counter behind session ids and DevTools request ids.
std::uint64_t next_browser_sequence();

using SessionMap = std::map<std::string, std::shared_ptr<BrowserSession>>;

// Runs `section` with the map while holding the state's mutex. Fails with "browser runtime
// state lock poisoned" once a section has thrown; a throwing section marks the state so and the
// exception goes on. Blocks for as long as another section runs.
os::Result<nlohmann::ordered_json> with_browser_sessions(
    BrowserRuntimeState& state,
    const std::function<os::Result<nlohmann::ordered_json>(SessionMap&)>& section);

// The session's page address, copied under the lock; "browser session not found: <id>" for an
// unknown id.
os::Result<std::string> lock_browser_runtime(BrowserRuntimeState& state,
                                             const std::string& session_id);

// Tests only: runs a section that throws, as a crash inside the lock would.
void poison_browser_state_for_testing(BrowserRuntimeState& state);

// ---------------------------------------------------------------------------------------------
// The DevTools client (browser_devtools.cpp).

inline constexpr std::chrono::milliseconds kDevToolsReplyTimeout{12'000};

// One request on its own connection to `websocket_url`: the reply's "result" (an empty object
// when the reply has none) or the failure text. `timeout` bounds the wait for the reply only.
boost::asio::awaitable<BrowserOutcome> cdp_call(
    std::string websocket_url, std::string method, nlohmann::ordered_json params,
    std::chrono::milliseconds timeout = kDevToolsReplyTimeout);

// The page's {"title", "url"} as the page reports them, or an empty object.
boost::asio::awaitable<BrowserOutcome> read_page_info(std::string websocket_url);

// The reply itself, or "browser runtime evaluation failed: <text>" when it reports an exception.
BrowserOutcome check_evaluation_exception(const nlohmann::ordered_json& reply);

// The non-empty string under `key`, or "browser response missing <key>".
os::Result<std::string> required_json_string(const nlohmann::ordered_json& value,
                                             std::string_view key);

// Only absolute about:, http:, https: and file: addresses pass.
os::Result<void> check_browser_url(std::string_view url);

// `text` as a JSON string literal, for insertion into a page script.
std::string json_string_literal(std::string_view text);

// ---------------------------------------------------------------------------------------------
// The launch (browser_launch.cpp).

struct LaunchArgs {
  std::optional<std::string> url;
  std::optional<bool> headless;
  std::optional<std::string> browser_type;
};

// The executable to start, or the not-found text.
os::Result<std::filesystem::path> find_browser(const std::optional<std::string>& browser_type);

// The port of a "DevToolsActivePort" text, when its first line holds one.
std::optional<std::uint16_t> parse_devtools_port(std::string_view text);

// The "/json/new" address for `port` and `url`.
std::string page_creation_address(std::uint16_t port, std::string_view url);

// Starts a browser, opens its page and registers the session: {"sessionId", "url", "title"}.
boost::asio::awaitable<BrowserOutcome> launch_browser_session(
    std::shared_ptr<BrowserRuntimeState> state, LaunchArgs args);

// Tests only: replaces the built-in list of browser locations (nullopt restores it). The
// environment variables are still looked at first.
void set_browser_candidates_for_testing(std::optional<std::vector<std::filesystem::path>> list);

// ---------------------------------------------------------------------------------------------
// The page actions (browser_actions.cpp).

boost::asio::awaitable<BrowserOutcome> navigate(std::shared_ptr<BrowserRuntimeState> state,
                                                std::string session_id, std::string url);
boost::asio::awaitable<BrowserOutcome> screenshot(std::shared_ptr<BrowserRuntimeState> state,
                                                  std::string session_id,
                                                  std::optional<bool> full_page);
boost::asio::awaitable<BrowserOutcome> click(std::shared_ptr<BrowserRuntimeState> state,
                                             std::string session_id, std::string selector);
boost::asio::awaitable<BrowserOutcome> type_text(std::shared_ptr<BrowserRuntimeState> state,
                                                 std::string session_id, std::string selector,
                                                 std::string text);
boost::asio::awaitable<BrowserOutcome> get_elements(std::shared_ptr<BrowserRuntimeState> state,
                                                    std::string session_id,
                                                    std::optional<std::string> goal);

// The page scripts, built around the JSON-encoded selector or goal.
std::string centre_script(std::string_view selector);
std::string focus_script(std::string_view selector);
std::string discovery_script(std::string_view goal);

}  // namespace kestrovale::app::commands::browser
