// The DevTools client: one request and its reply per WebSocket connection to a page.
#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cctype>

#include "os/ascii.h"
#include "src/args.h"
#include "src/commands/browser/browser_internal.h"
#include "src/websocket_url.h"

namespace kestrovale::app::commands::browser {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using json = nlohmann::ordered_json;

constexpr std::string_view kConnectFailed = "failed to connect to browser DevTools websocket: {}";
constexpr std::string_view kSendFailed = "failed to send browser command {}: {}";
constexpr std::string_view kTimedOut = "browser command timed out: {}";
constexpr std::string_view kClosedDuring = "browser websocket closed during {}";
constexpr std::string_view kErrorDuring = "browser websocket error during {}: {}";
constexpr std::string_view kInvalidPayload = "invalid browser websocket payload: {}";
constexpr std::string_view kCommandFailed = "browser command {} failed: {}";
constexpr std::string_view kEvaluationFailed = "browser runtime evaluation failed: {}";
constexpr std::string_view kUnknownException = "unknown runtime exception";
constexpr std::string_view kResponseMissing = "browser response missing {}";
constexpr std::string_view kInvalidUrl = "invalid browser url: {}";
constexpr std::string_view kUnsupportedScheme = "unsupported browser url scheme: {}";
// This and the four reasons below fill the gap in kInvalidUrl, giving for example "invalid browser
// url: empty host".
constexpr std::string_view kRelativeUrl = "relative URL without a base";
constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kInvalidPort = "invalid port number";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";

// The outer parentheses make the braces an object literal; at the start of a statement they would
// open a block. Callers read the keys by these names.
constexpr std::string_view kPageInfoExpression = "({ title: document.title, url: location.href })";
// A full-page screenshot of a long page is one large text message.
constexpr std::size_t kMaxMessageBytes = 256 * 1024 * 1024;

// One call's connection, timer and outcome, shared with the timer's handler, which may run after
// the call's coroutine has ended.
struct Exchange {
  // Socket and timer share the strand, so the timer's handler cannot run at the same moment as a
  // step of the read loop.
  explicit Exchange(const asio::strand<asio::any_io_executor>& strand)
      : ws(strand), timer(strand) {}

  // Without permessage-deflate, which this client never offers: less code to compile.
  websocket::stream<tcp::socket, false> ws;
  asio::steady_timer timer;
  // Set by the timer's handler before it cancels the socket, and read by await_reply to tell a
  // timeout from other read errors.
  bool timed_out = false;
  // Filled by exchange and read by cdp_call once exchange has finished.
  BrowserOutcome outcome = json::object();
};

// Resolves the host, connects over TCP and performs the WebSocket handshake, in that order.
// Failures carry just the bare reason, since exchange puts the "failed to connect" wording around
// it.
asio::awaitable<os::Result<void>> open_connection(std::shared_ptr<Exchange> x, std::string url) {
  // The browser's DevTools endpoint speaks plain ws: only.
  auto endpoint = parse_websocket_url(url, WebSocketSchemes::PlainOnly);
  if (!endpoint.has_value()) co_return endpoint.error();
  tcp::resolver resolver(x->ws.get_executor());
  // as_tuple hands the error back as a value; with plain use_awaitable a failure would be thrown
  // instead of becoming an os::Error.
  auto [resolve_error, results] = co_await resolver.async_resolve(
      endpoint->host, endpoint->port, asio::as_tuple(asio::use_awaitable));
  if (resolve_error) co_return os::Error::io(resolve_error.message());
  auto [connect_error, connected] = co_await asio::async_connect(
      x->ws.next_layer(), results, asio::as_tuple(asio::use_awaitable));
  (void)connected;
  if (connect_error) co_return os::Error::io(connect_error.message());
  auto [handshake_error] = co_await x->ws.async_handshake(endpoint->host_header, endpoint->resource,
                                                          asio::as_tuple(asio::use_awaitable));
  if (handshake_error) co_return os::Error::io(handshake_error.message());
  co_return os::Result<void>();
}

// A proper close frame, an end of stream and a reset all mean that the other side has gone, as
// when the browser exits, so they share one message.
bool ends_connection(const boost::system::error_code& error) {
  return error == websocket::error::closed || error == asio::error::eof ||
         error == asio::error::connection_reset;
}

// The JSON reader's account of why `text` is not JSON.
std::string json_failure(std::string_view text) {
  // Runs only after the lenient parse has rejected the text, to obtain a readable reason. The
  // fixed wording covers the case where the two parsers disagree.
  auto strict = args::parse_json_strict(text);
  return strict.has_value() ? std::string("invalid JSON") : strict.error().text;
}

// DevTools events carry no id and so fail this test. The parser stores non-negative integers as
// unsigned, so a negative, fractional or quoted id does not match either.
bool is_reply_to(const json& message, std::uint64_t id) {
  if (!message.is_object()) return false;
  const auto found = message.find("id");
  return found != message.end() && found->is_number_unsigned() && found->get<std::uint64_t>() == id;
}

// Reads until the reply to `id` arrives. Nullopt: pass the message over and read on.
std::optional<BrowserOutcome> judge_message(const std::string& text, std::uint64_t id,
                                            const std::string& method) {
  // With exceptions off, bad text yields a discarded value to test for instead of a throw.
  const json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) {
    return os::Error::invalid(fmt::format(kInvalidPayload, json_failure(text)));
  }
  if (!is_reply_to(message, id)) return std::nullopt;
  // `error` is looked for before `result`, so a refusal is never mistaken for an answer.
  if (message.contains("error")) {
    // Written with the keys of every object in byte order.
    const std::string error = nlohmann::json(message["error"])
                                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The copy into nlohmann::json sorts the keys, so {"message":"x","code":-1} is reported as
    // {"code":-1,"message":"x"}.
    return os::Error::invalid(fmt::format(kCommandFailed, method, error));
  }
  const auto result = message.find("result");
  // A reply without a result still counts as success and gives an empty object.
  return result == message.end() ? json::object() : *result;
}

asio::awaitable<BrowserOutcome> await_reply(std::shared_ptr<Exchange> x, std::uint64_t id,
                                            std::string method) {
  // Events and other unrelated messages may arrive before the reply, so the loop reads on until
  // the reply, an error or the timer ends it. Passing a message over does not extend the timeout.
  beast::flat_buffer buffer;
  while (true) {
    // async_read appends to the buffer, so without this the previous message would stand in front
    // of the next one and spoil the parse.
    buffer.clear();
    auto [error, size] = co_await x->ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    (void)size;
    // Tested ahead of the read's own error, because the timer ends the wait by cancelling the
    // socket and the read then reports only an aborted operation.
    if (x->timed_out) co_return os::Error::io(fmt::format(kTimedOut, method));
    if (ends_connection(error)) co_return os::Error::io(fmt::format(kClosedDuring, method));
    if (error) co_return os::Error::io(fmt::format(kErrorDuring, method, error.message()));
    // Replies come as text messages; a binary one is skipped unparsed.
    if (!x->ws.got_text()) continue;
    auto judged = judge_message(beast::buffers_to_string(buffer.data()), id, method);
    if (judged.has_value()) co_return std::move(*judged);
  }
}

asio::awaitable<void> exchange(std::shared_ptr<Exchange> x, std::string url, std::string method,
                               json params, std::chrono::milliseconds timeout) {
  auto opened = co_await open_connection(x, std::move(url));
  if (!opened.has_value()) {
    x->outcome = os::Error::io(fmt::format(kConnectFailed, opened.error().text));
    co_return;
  }
  // The same id goes into the request and on to await_reply, which is how the answer is picked out
  // from other messages.
  const std::uint64_t id = next_browser_sequence();
  // A request looks like {"id":7,"method":"Page.enable","params":{}}. The replace handler
  // substitutes bytes that are not valid UTF-8, where the default handler would throw.
  const std::string request =
      json{{"id", id}, {"method", method}, {"params", std::move(params)}}.dump(
          -1, ' ', false, json::error_handler_t::replace);
  x->ws.text(true);
  // Beast's own default limit is 16 MiB, and a message over the limit fails the read.
  x->ws.read_message_max(kMaxMessageBytes);
  auto [send_error, sent] =
      co_await x->ws.async_write(asio::buffer(request), asio::as_tuple(asio::use_awaitable));
  (void)sent;
  if (send_error) {
    x->outcome = os::Error::io(fmt::format(kSendFailed, method, send_error.message()));
    co_return;
  }
  // The clock starts once the request has been sent, so `timeout` measures the wait for the reply
  // and not the connecting or sending.
  x->timer.expires_after(timeout);
  // The handler keeps its own share of x, since it may run after this coroutine has let go of its
  // copy.
  x->timer.async_wait([x](const boost::system::error_code& error) {
    // An error means that the timer was cancelled, so the wait ended first and the socket must be
    // left alone.
    if (error) return;
    x->timed_out = true;
    boost::system::error_code ignored;
    // Cancelling makes the pending read complete, which wakes await_reply. An expiry already
    // queued when the reply arrives finds the socket closed, and that error is dropped.
    x->ws.next_layer().cancel(ignored);
  });
  x->outcome = co_await await_reply(x, id, std::move(method));
  x->timer.cancel();
  // Dropped without a closing handshake: the page has nothing more to say.
  boost::system::error_code ignored;
  x->ws.next_layer().close(ignored);
}

std::string_view trim_c0_and_space(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

// The scheme of an absolute address, lower-cased, or nullopt when the text starts with none.
std::optional<std::string> url_scheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return std::nullopt;
  std::string scheme;
  for (const char c : text) {
    if (c == ':') return scheme;
    // std::isalnum is undefined for negative values, which a plain char can hold for bytes above
    // 0x7f.
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme.push_back(os::ascii_lower(c));
  }
  return std::nullopt;
}

bool forbidden_in_host(unsigned char c) {
  // Bytes above 0x7f are let through, so a host name written in non-ASCII letters passes.
  return c <= 0x20 || c == 0x7f ||
         std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// The host and port of a web address, as far as a browser would refuse them.
os::Result<void> check_authority(std::string_view rest) {
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  // The loop above skips any number of leading slashes, so "//example.com:80/a" becomes
  // "example.com:80". Without a delimiter the whole rest is the authority.
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  // User information ends at the last '@', so that "a@b@host" leaves "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // The colons inside brackets belong to the IPv6 address, so the port is sought only after the
  // closing one: "[::1]:9222" splits into "[::1]" and "9222".
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return os::Error::invalid(std::string(kInvalidIpv6));
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty() && !port.starts_with(':')) {
      return os::Error::invalid(std::string(kInvalidPort));
    }
    if (!port.empty()) port.remove_prefix(1);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    // Splits at the first colon. A second one stays in the port, as in "host:1:2", and fails the
    // digit test below.
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty()) return os::Error::invalid(std::string(kEmptyHost));
  // A bracketed host is exempt, since its brackets and colons are in the forbidden set.
  if (!host.starts_with('[') &&
      std::any_of(host.begin(), host.end(), [](char c) { return forbidden_in_host(c); })) {
    return os::Error::invalid(std::string(kInvalidDomainCharacter));
  }
  // True for an empty port too, so "host:" is accepted like "host".
  const bool digits = std::all_of(
      port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  // The order matters: std::stoul throws on text without digits and on numbers too large for it,
  // so it runs only for one to five digits. "65535" passes and "65536" does not.
  if (!digits || (port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535))) {
    return os::Error::invalid(std::string(kInvalidPort));
  }
  return {};
}

}  // namespace

asio::awaitable<BrowserOutcome> cdp_call(std::string websocket_url, std::string method, json params,
                                         std::chrono::milliseconds timeout) {
  // The timer's handler and the reads meet on one strand.
  const auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto x = std::make_shared<Exchange>(strand);
  auto task = exchange(x, std::move(websocket_url), std::move(method), std::move(params), timeout);
  // Runs the whole exchange on the strand and waits for it, so the outcome is complete when this
  // coroutine resumes.
  co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
  // Moving the outcome out is possible although a late timer handler may still hold x, because
  // that handler does not touch it.
  co_return std::move(x->outcome);
}

asio::awaitable<BrowserOutcome> read_page_info(std::string websocket_url) {
  json params = json::object();
  params["expression"] = kPageInfoExpression;
  // Needed for the value to arrive as JSON that can be returned directly.
  params["returnByValue"] = true;
  auto reply = co_await cdp_call(std::move(websocket_url), "Runtime.evaluate", std::move(params));
  if (!reply.has_value()) co_return reply;
  auto checked = check_evaluation_exception(*reply);
  if (!checked.has_value()) co_return checked;
  const json& value = *checked;
  if (value.is_object() && value.contains("result") && value["result"].is_object() &&
      value["result"].contains("value")) {
    co_return value["result"]["value"];
  }
  co_return json::object();
}

// Gives the reply back unchanged unless it reports an exception. Code that throws in the page does
// not fail the DevTools call, so cdp_call alone would count it as a success.
BrowserOutcome check_evaluation_exception(const json& reply) {
  if (!reply.is_object() || !reply.contains("exceptionDetails")) return reply;
  const json& details = reply["exceptionDetails"];
  const auto fail = [](std::string_view text) {
    return os::Error::invalid(fmt::format(kEvaluationFailed, text));
  };
  if (details.is_object()) {
    const auto exception = details.find("exception");
    if (exception != details.end() && exception->is_object()) {
      const auto description = exception->find("description");
      const auto value = exception->find("value");
      // A thrown Error object has a description, while a thrown string has only a value. If a
      // description exists but is not a string, the value is not tried and the general text below
      // is used.
      if (description != exception->end()) {
        if (description->is_string()) return fail(description->get<std::string>());
      } else if (value != exception->end() && value->is_string()) {
        return fail(value->get<std::string>());
      }
    }
    const auto text = details.find("text");
    if (text != details.end() && text->is_string()) return fail(text->get<std::string>());
  }
  return fail(kUnknownException);
}

os::Result<std::string> required_json_string(const json& value, std::string_view key) {
  if (value.is_object()) {
    const auto found = value.find(key);
    // An empty string counts as missing, so {"data": ""} fails in the same way as {}.
    if (found != value.end() && found->is_string() && !found->get<std::string>().empty()) {
      return found->get<std::string>();
    }
  }
  return os::Error::invalid(fmt::format(kResponseMissing, key));
}

os::Result<void> check_browser_url(std::string_view url) {
  std::string cleaned;
  for (const char c : trim_c0_and_space(url)) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  const auto scheme = url_scheme(cleaned);
  if (!scheme.has_value()) return os::Error::invalid(fmt::format(kInvalidUrl, kRelativeUrl));
  if (*scheme == "http" || *scheme == "https") {
    auto authority = check_authority(std::string_view(cleaned).substr(scheme->size() + 1));
    if (!authority.has_value()) {
      return os::Error::invalid(fmt::format(kInvalidUrl, authority.error().text));
    }
  }
  // about and file addresses are accepted on their scheme alone, without a look at host or port.
  if (*scheme == "about" || *scheme == "http" || *scheme == "https" || *scheme == "file") {
    return {};
  }
  return os::Error::invalid(fmt::format(kUnsupportedScheme, *scheme));
}

// A JSON string, quotes included, is also a valid JavaScript string literal, which lets the page
// scripts embed text directly. Invalid UTF-8 is replaced instead of throwing.
std::string json_string_literal(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace kestrovale::app::commands::browser
