// The launch: find a browser, start it with a fresh profile and remote debugging, wait for its
// DevTools port, open one page through its local endpoint and register the session.
#include <fmt/format.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/status.hpp>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "os/files.h"
#include "os/utf8.h"
#include "shell/runtime/runtime.h"
#include "src/args.h"
#include "src/commands/browser/browser_internal.h"
#include "src/gateway/http_client.h"

namespace kestrovale::app::commands::browser {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// The not-found text names the same variable that find_browser reads first, so the two must be
// changed together.
constexpr std::string_view kNotFound =
    "No Chrome/Chromium browser runtime found. Install Chrome/Chromium or set "
    "KESTROVALE_BROWSER_PATH.";
constexpr std::string_view kProfileFailed = "failed to create browser profile dir: {}";
constexpr std::string_view kStartFailed = "failed to start browser runtime at {}: {}";
constexpr std::string_view kNoPort = "browser runtime did not expose a DevTools port in time";
constexpr std::string_view kPageRequestFailed = "failed to create browser page: {}";
constexpr std::string_view kPageStatus = "browser page creation failed: HTTP {} {}";
constexpr std::string_view kUnknownStatus = "<unknown status code>";
constexpr std::string_view kPageReplyInvalid = "invalid browser page response: {}";

constexpr std::string_view kPathVariable = "KESTROVALE_BROWSER_PATH";
// Read whatever the platform: a variable that is unset or not valid UTF-8 adds no candidate, so
// where none of the three is set the list goes straight on to the fixed paths.
constexpr std::array<std::string_view, 3> kProgramFolderVariables = {
    "PROGRAMFILES", "PROGRAMFILES(X86)", "LOCALAPPDATA"};
constexpr std::string_view kChromeInProgramFolder = "Google/Chrome/Application/chrome.exe";
// Tried before the other locations, but only when the caller asked for "edge". A different
// browser_type, or none, leaves these two out.
constexpr std::array<std::string_view, 2> kEdgeLocations = {"/usr/bin/microsoft-edge-stable",
                                                            "/usr/bin/microsoft-edge"};
// Order is preference, because find_browser takes the first path that exists: a machine with both
// Chromium and Chrome installed here gets Chromium.
constexpr std::array<std::string_view, 5> kChromiumLocations = {
    "/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome-stable",
    "/usr/bin/google-chrome", "/snap/bin/chromium"};

// With a poll each 100 ms, the eight seconds leave room for about eighty looks at the port file.
constexpr auto kPortDeadline = std::chrono::seconds(8);
constexpr auto kPortPollInterval = std::chrono::milliseconds(100);
constexpr std::uint64_t kPortFileLimit = 64 * 1024;

// Guards candidates_for_testing, which a test may replace while a launch on another thread is
// building its list.
std::mutex candidates_mutex;
// An engaged but empty list differs from nullopt: it removes the built-in Chromium locations
// without putting others in their place, while nullopt keeps them.
std::optional<std::vector<std::filesystem::path>> candidates_for_testing;

// The name is copied into a string because getenv needs a terminating zero, which a string_view
// does not promise. A variable set to nothing comes back as an empty string, not as nullopt.
std::optional<std::string> utf8_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !os::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  // The overload with an error code does not throw, so a path that cannot be examined, for example
  // in an unreadable folder, counts as absent and the search moves on.
  return std::filesystem::exists(path, error);
}

// Builds the search order: Edge if requested, then Chrome under the program folders, then the
// Chromium list or its test replacement. Asking for "edge" is a preference and not a filter, since
// the other browsers still follow as fallbacks.
std::vector<std::filesystem::path> candidates(const std::optional<std::string>& browser_type) {
  std::vector<std::filesystem::path> list;
  if (browser_type == "edge") list.assign(kEdgeLocations.begin(), kEdgeLocations.end());
  for (const std::string_view name : kProgramFolderVariables) {
    if (auto folder = utf8_variable(name)) {
      list.push_back(std::filesystem::path(*folder) / kChromeInProgramFolder);
    }
  }
  std::lock_guard lock(candidates_mutex);
  if (candidates_for_testing.has_value()) {
    list.insert(list.end(), candidates_for_testing->begin(), candidates_for_testing->end());
  } else {
    list.insert(list.end(), kChromiumLocations.begin(), kChromiumLocations.end());
  }
  return list;
}

// Only composes the path; the caller creates the folder. The sequence number in the id restarts
// with each process, so the milliseconds keep a new run from reusing a folder left by an earlier
// one with the same id.
std::filesystem::path profile_folder(const std::string& session_id) {
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) temp = "/tmp";
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return temp / fmt::format("kestrovale-browser-{}-{}", session_id, ms);
}

std::vector<std::string> command_line(const std::filesystem::path& browser,
                                      const std::filesystem::path& profile, bool headless,
                                      const std::string& url) {
  // Port 0 lets the browser pick a free port, which it writes to DevToolsActivePort inside the
  // profile folder. That file is where wait_for_port looks, so these first two switches belong
  // together. The separate profile also keeps the start from being handed to a browser the user
  // already has open.
  std::vector<std::string> argv = {
      browser.string(),        "--remote-debugging-port=0",  "--user-data-dir=" + profile.string(),
      "--no-first-run",        "--no-default-browser-check", "--disable-background-networking",
      "--disable-sync",        "--disable-extensions",       "--hide-scrollbars",
      "--window-size=1280,900"};
  if (headless) argv.emplace_back("--headless=new");
  // The address is the one argument that is not a switch. The caller checks its scheme before
  // starting anything, so a text such as "--flag" never gets to act as a switch.
  argv.push_back(url);
  return argv;
}

// Ends a browser that is not registered, off the worker.
asio::awaitable<void> discard(std::shared_ptr<BrowserSession> session) {
  // Closing waits for the process to end, so it runs as a blocking job. The lambda holds its own
  // reference to the session, and the destructor that runs later finds the process and folder
  // already cleared.
  auto job = [session] {
    close_browser_session(*session);
    return true;
  };
  (void)co_await shell::runtime::run_blocking(std::move(job));
}

asio::awaitable<std::optional<std::uint16_t>> wait_for_port(std::filesystem::path profile) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto start = Clock::now();
  // The steady clock keeps a change of the system time from stretching or cutting the wait. The
  // limit is tested before each look, so the last sleep can carry the total slightly past eight
  // seconds.
  while (Clock::now() - start < kPortDeadline) {
    auto text = os::read_file_bounded(profile / "DevToolsActivePort", kPortFileLimit);
    // A missing file and a text without a valid port are treated alike: the browser may still be
    // starting, so the loop tries again instead of failing.
    if (text.has_value()) {
      if (auto port = parse_devtools_port(*text)) co_return port;
    }
    timer.expires_after(kPortPollInterval);
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_return std::nullopt;
}

std::string status_text(std::uint16_t status) {
  const http::status known = http::int_to_status(status);
  // A number without a registered meaning, such as 599, becomes the placeholder text, while 404
  // gives "Not Found".
  if (known == http::status::unknown) return std::string(kUnknownStatus);
  return std::string(http::obsolete_reason(known));
}

// The page's DevTools address and what the endpoint reports about it, filled into `session`.
asio::awaitable<os::Result<void>> open_page(std::uint16_t port, std::string url,
                                            std::shared_ptr<BrowserSession> session) {
  gateway::HttpClientOptions options;
  options.connect_timeout = std::chrono::milliseconds(0);
  options.total_timeout = std::chrono::milliseconds(0);
  gateway::HttpRequest request;
  // Chrome's page creation endpoint expects PUT and refuses GET in current releases.
  request.method = gateway::HttpMethod::Put;
  request.url = page_creation_address(port, url);
  auto response = co_await gateway::perform(std::move(options), std::move(request));
  if (!response.has_value()) {
    co_return os::Error::io(fmt::format(kPageRequestFailed, response.error().text));
  }
  if (response->status < 200 || response->status > 299) {
    co_return os::Error::io(
        fmt::format(kPageStatus, response->status, status_text(response->status)));
  }
  const json reply = json::parse(response->body, nullptr, /*allow_exceptions=*/false);
  // The first parse reports failure without a reason, so the body is parsed a second time just to
  // get an error text. The fixed words cover a body that the second parser accepts.
  if (reply.is_discarded()) {
    auto strict = args::parse_json_strict(response->body);
    co_return os::Error::invalid(
        fmt::format(kPageReplyInvalid, strict.has_value() ? "invalid JSON" : strict.error().text));
  }
  // Without this address no later action could reach the page, so its absence fails the launch.
  // The address and title below are optional: the requested URL stands in for a missing one, and a
  // missing title stays unset.
  auto address = required_json_string(reply, "webSocketDebuggerUrl");
  if (!address.has_value()) co_return address.error();
  session->websocket_url = std::move(address).value();
  auto page_url = required_json_string(reply, "url");
  session->page_url = page_url.has_value() ? std::move(page_url).value() : url;
  auto title = required_json_string(reply, "title");
  if (title.has_value()) session->page_title = std::move(title).value();
  co_return os::Result<void>();
}

BrowserOutcome register_session(BrowserRuntimeState& state, const std::string& id,
                                const std::shared_ptr<BrowserSession>& session) {
  std::shared_ptr<BrowserSession> replaced;
  auto inserted = with_browser_sessions(state, [&](SessionMap& sessions) -> BrowserOutcome {
    // Indexing creates an empty slot for a new id, so replaced stays null unless the id was
    // already in use.
    auto& slot = sessions[id];
    replaced = std::move(slot);
    slot = session;
    return json(nullptr);
  });
  // Done after the section has returned, because closing waits for a process and would otherwise
  // hold up the other users of the map.
  if (replaced != nullptr) close_browser_session(*replaced);
  // The section itself cannot return an error, so a failure here means the state was already
  // poisoned. The session is then not in the map, and the caller still has to end it.
  if (!inserted.has_value()) return os::Error::internal(std::string(kLockPoisoned));
  json title = session->page_title.has_value() ? json(*session->page_title) : json(nullptr);
  return json{{"sessionId", id}, {"url", session->page_url.value_or("")}, {"title", title}};
}

}  // namespace

os::Result<std::filesystem::path> find_browser(const std::optional<std::string>& browser_type) {
  // The variable outranks the requested browser type. If it names a path that does not exist, it
  // is ignored without an error and the normal search follows.
  if (auto chosen = utf8_variable(kPathVariable); chosen.has_value() && path_exists(*chosen)) {
    return std::filesystem::path(*chosen);
  }
  for (const auto& candidate : candidates(browser_type)) {
    if (path_exists(candidate)) return candidate;
  }
  return os::Error::not_found(std::string(kNotFound));
}

// Reads the first line only, since the browser writes more after the port. "9222\r\n/devtools"
// gives 9222, while "65536" overflows the 16 bits and "92x" leaves a character unread, so both
// give nullopt.
std::optional<std::uint16_t> parse_devtools_port(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = os::trim_unicode_whitespace(line);
  // from_chars does not accept a plus sign, so one is removed by hand: "+9222" reads as 9222. A
  // lone "+" is kept and fails the parse.
  if (line.size() > 1 && line.front() == '+') line.remove_prefix(1);
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), port);
  if (line.empty() || error != std::errc() || end != line.data() + line.size()) {
    return std::nullopt;
  }
  return port;
}

std::string page_creation_address(std::uint16_t port, std::string_view url) {
  std::string encoded;
  for (const char c : url) {
    const auto u = static_cast<unsigned char>(c);
    // The bound of 0x80 keeps a locale from passing a byte of a multi-byte character as a letter.
    // Such bytes are escaped one by one, so "é" in UTF-8 becomes "%C3%A9" and "about:blank"
    // becomes "about%3Ablank".
    if (std::isalnum(u) != 0 && u < 0x80) {
      encoded.push_back(c);
    } else if (c == '*' || c == '-' || c == '.' || c == '_') {
      encoded.push_back(c);
    } else {
      // A space as "%20", not "+": the endpoint does not decode "+", and the page would open a
      // different address from the one on the command line.
      encoded += fmt::format("%{:02X}", u);
    }
  }
  return fmt::format("http://127.0.0.1:{}/json/new?{}", port, encoded);
}

asio::awaitable<BrowserOutcome> launch_browser_session(std::shared_ptr<BrowserRuntimeState> state,
                                                       LaunchArgs args) {
  auto browser = find_browser(args.browser_type);
  if (!browser.has_value()) co_return browser.error();
  const std::string id = fmt::format("desktop-browser-{}", next_browser_sequence());
  const std::filesystem::path profile = profile_folder(id);
  if (auto made = os::create_directories(profile); !made.has_value()) {
    co_return os::Error::io(fmt::format(kProfileFailed, made.error().text));
  }
  const std::string url = args.url.value_or("about:blank");
  os::LaunchOptions options;
  // Comparing the optional with false makes headless the default: an absent value and true both
  // give a headless browser, and just an explicit false shows a window.
  options.argv = command_line(*browser, profile, args.headless != false, url);
  options.discard_output = true;
  options.kill_with_parent = true;
  // The check stands before the start, so a refused address never reaches a browser. The profile
  // folder exists by now, which is why this return and the next one remove it themselves.
  if (auto allowed = check_browser_url(url); !allowed.has_value()) {
    (void)os::remove_tree(profile);
    co_return allowed.error();
  }
  auto child = os::launch(options);
  if (!child.has_value()) {
    (void)os::remove_tree(profile);
    co_return os::Error::io(fmt::format(kStartFailed, browser->string(), child.error().text));
  }
  // From here the session owns both the process and the folder. Later failures go through discard,
  // which ends the browser before its folder is deleted and does so off the event loop.
  auto session = std::make_shared<BrowserSession>(std::move(child).value(), profile);
  const auto port = co_await wait_for_port(profile);
  if (!port.has_value()) {
    co_await discard(session);
    co_return os::Error::io(std::string(kNoPort));
  }
  auto opened = co_await open_page(*port, url, session);
  if (!opened.has_value()) {
    co_await discard(session);
    co_return opened.error();
  }
  auto registered = register_session(*state, id, session);
  if (!registered.has_value()) co_await discard(session);
  co_return registered;
}

void set_browser_candidates_for_testing(std::optional<std::vector<std::filesystem::path>> list) {
  std::lock_guard lock(candidates_mutex);
  candidates_for_testing = std::move(list);
}

}  // namespace kestrovale::app::commands::browser
