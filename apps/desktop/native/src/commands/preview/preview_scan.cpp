// The local port scan: which web development servers listen on the well-known ports, with their
// framework and page title.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "os/ascii.h"
#include "os/time_format.h"
#include "os/unique_fd.h"
#include "os/utf8.h"
#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "src/commands/preview/preview_internal.h"
#include "src/gateway/http_client.h"

namespace kestrovale::app::commands::preview {
namespace {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;

// The order is that of the probes and of the ports in the answer, so 1234 comes last. The ports
// are tried one by one: if every probe ran into its 500 ms limit, the probes alone would take 9 s.
constexpr std::array<std::uint16_t, 18> kDevServerPorts{3000, 3001, 3002, 3003, 4000, 4200,
                                                        4173, 5000, 5173, 5174, 5500, 8000,
                                                        8080, 8081, 8888, 9000, 9090, 1234};

constexpr auto kProbeTimeout = std::chrono::milliseconds(500);
constexpr auto kPageTimeout = std::chrono::milliseconds(1000);
constexpr int kPageRedirects = 5;
// Only this much of the page's start is searched, so a title or marker further down is not found.
constexpr std::size_t kPageChars = 5000;

constexpr std::string_view kLoopback = "127.0.0.1";
constexpr std::string_view kLocalhost = "localhost";
constexpr std::string_view kRunning = "running";
// Names a port whose page shows neither framework nor title, for example "Port 3000".
constexpr std::string_view kPortName = "Port {}";
// Any public address serves: a UDP connect only selects the route and sends nothing.
constexpr std::string_view kRouteProbeAddress = "192.0.2.1";

// Either marker is enough, and the search is case-sensitive; that is why one row holds both
// "laravel" and "Laravel". Specific frameworks must stand before those they build on: a Nuxt page
// that also contains "data-v-" is named Nuxt because its row precedes Vue's.
struct FrameworkMarker {
  std::string_view first;
  std::string_view second;  // empty: only `first`
  std::string_view framework;
};

// Tried in order; the first row found names the framework.
constexpr std::array<FrameworkMarker, 10> kFrameworkMarkers{{
    {"__NEXT_DATA__", "", "Next.js"},
    {"__NUXT__", "", "Nuxt"},
    {"ng-version", "", "Angular"},
    {"data-reactroot", "__REACT_DEVTOOLS_GLOBAL_HOOK__", "React"},
    {"data-v-", "", "Vue"},
    {"@vite/client", "", "Vite"},
    {"csrfmiddlewaretoken", "django", "Django"},
    {"Werkzeug", "flask", "Flask"},
    {"FastAPI", "", "FastAPI"},
    {"laravel", "Laravel", "Laravel"},
}};

// Vite's default title suffixes, dropped from the title.
constexpr std::array<std::string_view, 2> kTitleSuffixes{" - Vite App", " | Vite"};

std::size_t find_ignoring_case(std::string_view text, std::string_view lower, std::size_t from) {
  // The bound is written as a sum because `text.size() - lower.size()` would wrap around for a
  // text shorter than the pattern. The position returned counts from the start of `text`, not from
  // `from`.
  for (std::size_t at = from; at + lower.size() <= text.size(); ++at) {
    if (os::starts_with_ignoring_ascii_case(text.substr(at), lower)) return at;
  }
  return std::string_view::npos;
}

// Every occurrence of `what`, left to right, without looking again at what the removal joins.
std::string remove_all(std::string_view text, std::string_view what) {
  std::string out;
  // Each round copies what precedes the match and drops it together with the match. Removing "ab"
  // from "aabb" therefore gives "ab": the joined letters are not examined again.
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what)) {
    out.append(text.substr(0, at));
    text.remove_prefix(at + what.size());
  }
  out.append(text);
  return out;
}

// The text of the leftmost `<title ...>text</title>` (any case, any attributes; the text is one
// or more characters without "<").
std::optional<std::string_view> raw_title(std::string_view page) {
  constexpr std::string_view kOpen = "<title";
  constexpr std::string_view kClose = "</title>";
  // A candidate that does not fit is skipped and the search resumes one character after it. In
  // `<title></title><title>Shop</title>` the first element has no text, so the second supplies
  // "Shop".
  for (std::size_t open = find_ignoring_case(page, kOpen, 0); open != std::string_view::npos;
       open = find_ignoring_case(page, kOpen, open + 1)) {
    const std::size_t tag_end = page.find('>', open + kOpen.size());
    // Giving up is right here: a later opening tag would need a ">" after it as well, and there is
    // none.
    if (tag_end == std::string_view::npos) return std::nullopt;
    const std::size_t text_start = tag_end + 1;
    const std::size_t text_end = page.find('<', text_start);
    // No later title element can close either: its own "<" would have been found.
    if (text_end == std::string_view::npos) return std::nullopt;
    // The first "<" after the text must begin the closing tag, so a title with another tag inside
    // it is passed over.
    if (text_end > text_start &&
        os::starts_with_ignoring_ascii_case(page.substr(text_end), kClose)) {
      // A view into `page`, valid only as long as the page's own text.
      return page.substr(text_start, text_end - text_start);
    }
  }
  return std::nullopt;
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // The value ends up in a JSON answer, and the JSON library throws by default when it serialises
  // invalid UTF-8. Such a value counts as missing.
  if (value == nullptr || !os::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

gateway::HttpClientOptions page_client_options() {
  gateway::HttpClientOptions options;
  options.connect_timeout = kPageTimeout;
  options.total_timeout = kPageTimeout;
  options.max_redirects = kPageRedirects;
  return options;
}

// Ordered: the page gets the keys in the order written here.
nlohmann::ordered_json detected_port(std::uint16_t port,
                                     const std::optional<std::string>& framework,
                                     const std::optional<std::string>& title) {
  // The framework wins over the title, and the title over the port number. A Vite page titled
  // "Shop" is named "Vite" and still carries "Shop" under its title key.
  std::string name = framework.value_or(title.value_or(fmt::format(fmt::runtime(kPortName), port)));
  nlohmann::ordered_json entry = {{"port", port}, {"name", std::move(name)}, {"status", kRunning}};
  // Unknown values leave their key out instead of sending null.
  if (framework.has_value()) entry["framework"] = *framework;
  if (title.has_value()) entry["title"] = *title;
  return entry;
}

// The page request of the scan, on the scan's limits.
asio::awaitable<os::Result<gateway::HttpResponse>> fetch_page(std::uint16_t port) {
  gateway::HttpRequest request;
  // The same loopback address as the probe, so the request goes where the connection was just
  // accepted.
  request.url = fmt::format("http://{}:{}/", kLoopback, port);
  return gateway::perform(page_client_options(), std::move(request));
}

// The listing of one port: nullopt when it is left out. A failed request leaves the port out,
// whatever the failure: one port never ends the scan.
asio::awaitable<std::optional<nlohmann::ordered_json>> scan_port(std::uint16_t port,
                                                                 PageFetch fetch) {
  // The cheap probe comes first, so a port without a listener costs no page request.
  if (!co_await probe_local_port(port)) co_return std::nullopt;
  auto response = co_await fetch(port);
  if (!response.has_value()) co_return std::nullopt;
  // Only server errors are left out. A 404 with a body still shows that a server is running, and
  // is listed.
  if (response->status >= 500 && response->status <= 599) co_return std::nullopt;
  const std::string body = os::utf8_lossy(response->body);
  // `page` points into `body`, which must outlive it; the two extractors return strings of their
  // own.
  const std::string_view page = os::utf8_prefix(body, kPageChars);
  if (page.empty()) co_return std::nullopt;
  co_return detected_port(port, detect_framework(page), extract_page_title(page));
}

asio::awaitable<CommandResult> preview_scan_ports(Call call) {
  auto state = call.state<PreviewTunnelState>();
  // The check runs through run_blocking so that it does not hold up the coroutine's thread.
  if (!state.has_value()) co_return state.error();
  // Without a client no page can be fetched: the scan fails before it changes anything.
  auto client = co_await shell::runtime::run_blocking(&gateway::check_client_available);
  if (!client.has_value()) co_return std::move(client).error();
  co_return co_await scan_ports(std::move(state).value(), &fetch_page);
}

}  // namespace

asio::awaitable<nlohmann::ordered_json> scan_ports(std::shared_ptr<PreviewTunnelState> state,
                                                   PageFetch fetch) {
  nlohmann::ordered_json ports = nlohmann::ordered_json::array();
  // Collected locally and stored in one step after the loop, so a reader of the shared set sees
  // the previous scan's ports or the new ones, never a half-filled set.
  PreviewTunnelState::PortSet listed;
  for (const std::uint16_t port : kDevServerPorts) {
    auto detected = co_await scan_port(port, fetch);
    if (!detected.has_value()) continue;
    listed.insert(port);
    ports.push_back(std::move(*detected));
  }
  {
    // Taken only once all network waits are over. The set is replaced, not extended, so a port
    // that has stopped answering drops out.
    auto scanned = co_await state->scanned_ports->lock();
    *scanned = std::move(listed);
  }
  nlohmann::ordered_json answer = {
      {"ports", std::move(ports)},
      {"localIp", local_ip_address()},
      {"hostname", local_hostname()},
      {"timestamp", os::format_rfc3339_offset(std::chrono::system_clock::now())}};
  co_return answer;
}

asio::awaitable<bool> probe_local_port(std::uint16_t port) {
  using namespace asio::experimental::awaitable_operators;
  const auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::socket socket(executor);
  asio::steady_timer timer(executor, kProbeTimeout);
  const asio::ip::tcp::endpoint target(asio::ip::address_v4::loopback(), port);
  // With as_tuple an error becomes a value instead of an exception. That matters for the race
  // below: a refused connection counts as finished and ends the wait at once, without sitting out
  // the timer.
  auto connect = socket.async_connect(target, asio::as_tuple(asio::use_awaitable));
  auto expire = timer.async_wait(asio::as_tuple(asio::use_awaitable));
  // The first to finish decides, and the other operation is cancelled. Index 0 is the connection,
  // index 1 the timer.
  auto outcome = co_await (std::move(connect) || std::move(expire));
  if (outcome.index() != 0) co_return false;
  const auto [error] = std::get<0>(outcome);
  co_return !error;
}

std::optional<std::string> extract_page_title(std::string_view page) {
  const auto raw = raw_title(page);
  if (!raw.has_value()) return std::nullopt;
  // Trimmed twice, because removing a suffix can expose new blanks: "Shop  - Vite App" with two
  // spaces becomes "Shop " and then "Shop". The suffixes are removed wherever they occur, not only
  // at the end.
  std::string title(os::trim_unicode_whitespace(*raw));
  for (const std::string_view suffix : kTitleSuffixes) title = remove_all(title, suffix);
  std::string trimmed(os::trim_unicode_whitespace(title));
  // raw_title accepts a text made only of blanks; it is turned away here, so the port falls back
  // to another name.
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string> detect_framework(std::string_view page) {
  const auto holds = [page](std::string_view marker) {
    // The empty check is essential: find reports an empty marker at position 0, so without it the
    // first row would match every page.
    return !marker.empty() && page.find(marker) != std::string_view::npos;
  };
  for (const FrameworkMarker& row : kFrameworkMarkers) {
    if (holds(row.first) || holds(row.second)) return std::string(row.framework);
  }
  return std::nullopt;
}

// Connecting a UDP socket makes the kernel choose a source address for the route, which
// getsockname then reads back. Each failing step answers the loopback address, so the scan's
// result has an address in every case.
std::string local_ip_address() {
  os::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return std::string(kLoopback);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    return std::string(kLoopback);
  }
  sockaddr_in route{};
  route.sin_family = AF_INET;
  route.sin_port = htons(80);
  ::inet_pton(AF_INET, std::string(kRouteProbeAddress).c_str(), &route.sin_addr);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&route), sizeof route) != 0) {
    return std::string(kLoopback);
  }
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
      local.sin_family != AF_INET || (ntohl(local.sin_addr.s_addr) >> 24) == 127) {
    return std::string(kLoopback);
  }
  std::array<char, INET_ADDRSTRLEN> text{};
  if (::inet_ntop(AF_INET, &local.sin_addr, text.data(), text.size()) == nullptr) {
    return std::string(kLoopback);
  }
  return std::string(text.data());
}

std::string local_hostname() {
  std::optional<std::string> value = env_text("HOSTNAME");
  // Consulted only when HOSTNAME is unset or not valid UTF-8. A blank HOSTNAME is not replaced by
  // this one and leads to "localhost".
  if (!value.has_value()) value = env_text("COMPUTERNAME");
  if (!value.has_value() || os::trim_unicode_whitespace(*value).empty()) {
    return std::string(kLocalhost);
  }
  // Returned as it was set: the trimming above serves only the test for blankness.
  return *value;
}

void register_scan_command(Router& router) {
  router.add_task("preview_scan_ports", &preview_scan_ports);
}

}  // namespace kestrovale::app::commands::preview
