#include "src/ws_client.h"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cassert>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

#include "os/utf8.h"
#include "shell/trace.h"
#include "src/args.h"
#include "src/websocket_url.h"

namespace kestrovale::app::ws_client {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using json = nlohmann::ordered_json;

constexpr std::string_view kLogTarget = "kestrovale_desktop::ws_client";
constexpr std::string_view kLogConnectFailed = "ws connect failed";
constexpr std::string_view kLogConnected = "ws connected";
constexpr std::string_view kLogHelloSerializeFailed = "hello serialize failed";
constexpr std::string_view kLogHelloSendFailed = "hello send failed";
constexpr std::string_view kLogShutdownByRequest = "ws client shutting down by request";
constexpr std::string_view kLogServerClosed = "ws server closed; requesting frontend reconnect";
constexpr std::string_view kLogConnectionError = "ws connection error";
constexpr std::string_view kLogBackoffCancelled =
    "ws client reconnect request cancelled by shutdown";
constexpr std::string_view kLogTaskFailed = "ws client task failed";

constexpr std::string_view kChannelClosed = "channel closed";
constexpr std::string_view kParseFailed = "parse: {}";
constexpr std::string_view kNestedTooDeep = "recursion limit exceeded";
constexpr std::string_view kUrlNoHost = "URL error: No host name in the URL";

constexpr std::array<std::string_view, 16> kClientCapabilities = {
    "chat",           "stream",   "plan_mode",  "tool_approval",
    "batch_approval", "terminal", "brainstorm", "tdd",
    "verification",   "cascade",  "checkpoint", "cloud_agent",
    "file_diff",      "preview",  "browser",    "mcp"};
constexpr std::array<std::string_view, 7> kRuntimeCapabilities = {
    "workspace_files",   "workspace_search",  "workspace_terminal", "workspace_git",
    "workspace_preview", "workspace_browser", "workspace_mcp"};

// Deeper input would make the recursive serialiser, which hands each value on to the page, run
// out of stack.
constexpr std::size_t kMaxNesting = 128;
// Every caller backs off as a first attempt.
constexpr unsigned kBackoffAttempt = 1;

std::atomic<std::size_t> live_tasks{0};

}  // namespace

namespace detail {

// Shared by the handle (the sending ends) and the task (the receiving ends). The flags and the
// queue are guarded by `mutex`; `wakeup` is touched only on `strand`, where the task runs.
struct Mailbox {
  explicit Mailbox(asio::any_io_executor executor)
      : strand(asio::make_strand(std::move(executor))), wakeup(strand) {}

  // Interrupts the task's current wait so that it looks at the mailbox again.
  void wake(const std::shared_ptr<Mailbox>& self) {
    asio::post(strand, [self] { self->wakeup.cancel(); });
  }

  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer wakeup;
  std::mutex mutex;
  std::deque<std::string> outgoing;
  bool outgoing_open = true;
  bool shutdown = false;
  bool task_running = true;
};

}  // namespace detail

namespace {

using detail::Mailbox;
using Strand = asio::strand<asio::any_io_executor>;

// ---------------------------------------------------------------------------------------------
// Events and inbound frames.

// Event records are written with "kind" first, as the page's reader expects them; a page that is
// gone cannot take an event, and the task carries on regardless.
void send_status(const shell::Channel& events, std::string_view status) {
  events.send({{"kind", "status"}, {"status", status}});
}

void send_error(const shell::Channel& events, std::string message) {
  events.send({{"kind", "error"}, {"message", std::move(message)}});
}

void send_message(const shell::Channel& events, json value) {
  events.send({{"kind", "message"}, {"data", std::move(value)}});
}

// Whether arrays and objects in `text` nest deeper than kMaxNesting; strings are skipped.
bool nests_too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The JSON reader's description of why `text` does not parse, without its exception-id prefix.
std::string parse_failure(std::string_view text) {
  struct Catcher : nlohmann::json_sax<json> {
    std::string message;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::ordered_json::exception& e) override {
      message = e.what();
      return false;
    }
  } catcher;
  json::sax_parse(text, &catcher);
  std::string_view message = catcher.message;
  if (message.starts_with('[')) {
    const auto end = message.find("] ");
    if (end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return std::string(message);
}

// A text frame becomes a message event holding its value as the gateway wrote it (the keys of
// each object in their order, a repeated key in its first place with its last value), or an error
// event when it is not JSON.
void forward_text(const shell::Channel& events, std::string_view text) {
  if (nests_too_deep(text)) {
    send_error(events, fmt::format(kParseFailed, kNestedTooDeep));
    return;
  }
  auto value = args::parse_json_as_sent(text);
  if (!value.has_value()) {
    send_error(events, fmt::format(kParseFailed, parse_failure(text)));
    return;
  }
  send_message(events, std::move(value).value());
}

// ---------------------------------------------------------------------------------------------
// The address.

using Target = WebSocketUrl;

os::Result<Target> parse_target(std::string_view url) {
  auto target = parse_websocket_url(url, WebSocketSchemes::PlainAndSecure);
  if (target.has_value() && target->host.empty()) {
    return os::Error::invalid(std::string(kUrlNoHost));
  }
  return target;
}

// ---------------------------------------------------------------------------------------------
// Connections.

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
// One open (or opening) WebSocket and what its reader and writer share. Lives on the strand.
template <class Stream>
struct Connection {
  enum class Ending { None, ServerClosed, Failed };

  explicit Connection(const Strand& strand) requires std::is_same_v<Stream, PlainStream>
      : ws(strand) {}
  Connection(const Strand& strand,
             std::unique_ptr<ssl::context> context) requires std::is_same_v<Stream, TlsStream>
      : tls(std::move(context)), ws(strand, *tls) {}

  // Declared before the stream, which refers to it.
  std::unique_ptr<ssl::context> tls;
  // Without permessage-deflate, which this client never offers: the stream's read and write
  // operations then carry no compression code, a large part of this file's compile time.
  websocket::stream<Stream, false> ws;
  beast::flat_buffer buffer;
  Ending ending = Ending::None;
  std::string error;
  // Set once the task has decided how the connection ends: late reads report nothing.
  bool stopping = false;
};

// The trusted roots: those named by SSL_CERT_FILE or SSL_CERT_DIR when either is set, else the
// system's store. A list that cannot be loaded leaves nothing trusted from it, so the handshake
// fails and says why.
void load_trusted_roots(ssl::context& context) {
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  if (file != nullptr && *file == '\0') file = nullptr;
  if (dir != nullptr && *dir == '\0') dir = nullptr;
  if (file != nullptr || dir != nullptr) {
    SSL_CTX_load_verify_locations(context.native_handle(), file, dir);
  } else {
    SSL_CTX_set_default_verify_paths(context.native_handle());
  }
  ERR_clear_error();
}

std::unique_ptr<ssl::context> make_tls_context() {
  auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  context->set_verify_mode(ssl::verify_peer);
  load_trusted_roots(*context);
  return context;
}

bool is_ip_address(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// Resolves and connects directly: proxy settings do not apply to this connection. No deadline
// of its own: the system's TCP time-out applies.
template <class Stream>
asio::awaitable<beast::error_code> open_tcp(std::shared_ptr<Connection<Stream>> c, Target target) {
  auto& stream = beast::get_lowest_layer(c->ws);
  tcp::resolver resolver(stream.get_executor());
  auto [resolve_error, endpoints] = co_await resolver.async_resolve(
      target.host, target.port, asio::as_tuple(asio::use_awaitable));
  if (resolve_error) co_return resolve_error;
  auto [connect_error, endpoint] =
      co_await stream.async_connect(endpoints, asio::as_tuple(asio::use_awaitable));
  if (connect_error) co_return connect_error;
  // Frames go out at once. With Nagle's algorithm a small frame written while the one before is
  // still unacknowledged (a tool call's "started", then its response) waits for the peer's
  // delayed acknowledgement, about 40 ms on Linux.
  beast::error_code option_error;
  stream.socket().set_option(tcp::no_delay(true), option_error);
  co_return option_error;
}

// TCP, then TLS for wss, then the upgrade. The upgrade request carries only the headers the
// protocol needs: the credentials travel in the hello.
template <class Stream>
asio::awaitable<beast::error_code> open_connection(std::shared_ptr<Connection<Stream>> c,
                                                   Target target) {
  c->ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
  c->ws.auto_fragment(false);
  c->ws.text(true);
  if constexpr (std::is_same_v<Stream, TlsStream>) {
    auto& tls = c->ws.next_layer();
    // Server names are sent for host names only; IP literals are not allowed there.
    if (!is_ip_address(target.host)) {
      SSL_set_tlsext_host_name(tls.native_handle(), target.host.c_str());
    }
    tls.set_verify_callback(ssl::host_name_verification(target.host));
  }
  if (auto ec = co_await open_tcp(c, target)) co_return ec;
  if constexpr (std::is_same_v<Stream, TlsStream>) {
    auto [tls_error] = co_await c->ws.next_layer().async_handshake(
        ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
    if (tls_error) co_return tls_error;
  }
  auto [ec] = co_await c->ws.async_handshake(target.host_header, target.resource,
                                             asio::as_tuple(asio::use_awaitable));
  co_return ec;
}

// ---------------------------------------------------------------------------------------------
// The task.

// Logs what escaped a coroutine of the task; nothing is expected to.
void log_task_failure(std::exception_ptr failure) {
  shell::trace::task_failure(kLogTarget, kLogTaskFailed, failure);
}

enum class Next { Shutdown, Write, Wait };

// Under the mailbox lock: shutdown wins, then the oldest queued text.
Next take_next(Mailbox& mailbox, std::string& text) {
  std::lock_guard lock(mailbox.mutex);
  if (mailbox.shutdown) return Next::Shutdown;
  if (mailbox.outgoing.empty()) return Next::Wait;
  text = std::move(mailbox.outgoing.front());
  mailbox.outgoing.pop_front();
  return Next::Write;
}

bool shutdown_requested(Mailbox& mailbox) {
  std::lock_guard lock(mailbox.mutex);
  return mailbox.shutdown;
}

// Waits on the strand until the mailbox wakes the task or `deadline` passes. The caller looks at
// the mailbox first, on the strand, so a wake-up posted after that look cancels this wait.
asio::awaitable<void> wait_for_mail(std::shared_ptr<Mailbox> mailbox,
                                    asio::steady_timer::time_point deadline) {
  assert(mailbox->strand.running_in_this_thread());
  mailbox->wakeup.expires_at(deadline);
  co_await mailbox->wakeup.async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> reconnect_backoff(shell::Channel events, std::shared_ptr<Mailbox> mailbox,
                                        unsigned attempt) {
  const auto deadline = asio::steady_timer::clock_type::now() + reconnect_delay(attempt);
  for (;;) {
    if (shutdown_requested(*mailbox)) {
      shell::trace::info(kLogTarget, kLogBackoffCancelled);
      co_return;
    }
    if (asio::steady_timer::clock_type::now() >= deadline) {
      send_status(events, "reconnecting");
      co_return;
    }
    co_await wait_for_mail(mailbox, deadline);
  }
}

// Reads until the connection ends, forwarding text frames; binary frames are ignored and pings
// are answered by the WebSocket layer itself.
template <class Stream>
asio::awaitable<void> read_frames(std::shared_ptr<Connection<Stream>> c, shell::Channel events,
                                  std::shared_ptr<Mailbox> mailbox) {
  using Ending = typename Connection<Stream>::Ending;
  assert(mailbox->strand.running_in_this_thread());
  for (;;) {
    auto [ec, size] = co_await c->ws.async_read(c->buffer, asio::as_tuple(asio::use_awaitable));
    if (c->stopping) co_return;
    if (ec) {
      const bool closed = ec == websocket::error::closed || ec == asio::error::eof;
      c->ending = closed ? Ending::ServerClosed : Ending::Failed;
      c->error = ec.message();
      mailbox->wakeup.cancel();
      co_return;
    }
    if (c->ws.got_text()) forward_text(events, beast::buffers_to_string(c->buffer.data()));
    c->buffer.consume(size);
  }
}

// Writes queued texts one at a time while the reader runs beside it, until a shutdown request,
// the end of the connection as the reader saw it, or a write error.
template <class Stream>
asio::awaitable<void> frame_loop(std::shared_ptr<Connection<Stream>> c, shell::Channel events,
                                 std::shared_ptr<Mailbox> mailbox) {
  using Ending = typename Connection<Stream>::Ending;
  auto reader = read_frames(c, events, mailbox);
  asio::co_spawn(mailbox->strand, std::move(reader), &log_task_failure);
  std::string text;
  for (;;) {
    const Next next = take_next(*mailbox, text);
    if (next == Next::Shutdown) {
      c->stopping = true;
      shell::trace::info(kLogTarget, kLogShutdownByRequest);
      co_return;
    }
    if (c->ending != Ending::None) break;
    if (next == Next::Wait) {
      co_await wait_for_mail(mailbox, asio::steady_timer::time_point::max());
      continue;
    }
    auto [ec, written] =
        co_await c->ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    // A write refused because the gateway's close went through ends the connection the way the
    // reader reports it.
    if (ec && ec != websocket::error::closed && c->ending == Ending::None) {
      c->ending = Ending::Failed;
      c->error = ec.message();
    }
    if (ec) break;
  }
  c->stopping = true;
  if (c->ending == Ending::Failed) {
    shell::trace::warn(kLogTarget, kLogConnectionError, {{"error", c->error}});
    send_error(events, c->error);
  } else {
    shell::trace::info(kLogTarget, kLogServerClosed);
  }
  co_await reconnect_backoff(events, mailbox, kBackoffAttempt);
}

// Opens the connection, writes the hello and runs the frame loop.
template <class Stream>
asio::awaitable<void> run_connection(std::shared_ptr<Connection<Stream>> c, Target target,
                                     WsConnectOpts opts, shell::Channel events,
                                     std::shared_ptr<Mailbox> mailbox) {
  if (auto ec = co_await open_connection(c, std::move(target))) {
    shell::trace::warn(kLogTarget, kLogConnectFailed, {{"error", ec.message()}});
    send_error(events, ec.message());
    co_await reconnect_backoff(events, mailbox, kBackoffAttempt);
    co_return;
  }
  shell::trace::info(kLogTarget, kLogConnected);
  send_status(events, "connected");
  auto hello = hello_text(opts, hello_environment(), std::chrono::system_clock::now());
  if (!hello.has_value()) {
    shell::trace::error(kLogTarget, kLogHelloSerializeFailed, {{"error", hello.error().text}});
    co_return;
  }
  auto [ec, written] =
      co_await c->ws.async_write(asio::buffer(*hello), asio::as_tuple(asio::use_awaitable));
  if (ec) {
    shell::trace::warn(kLogTarget, kLogHelloSendFailed, {{"error", ec.message()}});
    send_error(events, ec.message());
    co_await reconnect_backoff(events, mailbox, kBackoffAttempt);
    co_return;
  }
  co_await frame_loop(std::move(c), std::move(events), std::move(mailbox));
}

// Drops the socket without a close frame of its own; a reader still waiting ends quietly.
template <class Stream>
void drop(Connection<Stream>& c) {
  c.stopping = true;
  beast::error_code ignored;
  beast::get_lowest_layer(c.ws).socket().close(ignored);
}

// Marks the receiving ends gone when the task ends, however it ends: later sends fail and texts
// still queued are dropped.
struct ReceiverGuard {
  std::shared_ptr<Mailbox> mailbox;
  ~ReceiverGuard() {
    std::lock_guard lock(mailbox->mutex);
    mailbox->task_running = false;
    mailbox->outgoing.clear();
    live_tasks.fetch_sub(1, std::memory_order_acq_rel);
  }
};

asio::awaitable<void> run_ws_client(WsConnectOpts opts, shell::Channel events,
                                    std::shared_ptr<Mailbox> mailbox) {
  ReceiverGuard guard{mailbox};
  send_status(events, "connecting");
  auto target = parse_target(opts.url);
  if (!target.has_value()) {
    shell::trace::warn(kLogTarget, kLogConnectFailed, {{"error", target.error().text}});
    send_error(events, target.error().text);
    co_await reconnect_backoff(events, mailbox, kBackoffAttempt);
    co_return;
  }
  if (target->secure) {
    auto c = std::make_shared<Connection<TlsStream>>(mailbox->strand, make_tls_context());
    co_await run_connection(c, std::move(*target), std::move(opts), events, mailbox);
    drop(*c);
  } else {
    auto c = std::make_shared<Connection<PlainStream>>(mailbox->strand);
    co_await run_connection(c, std::move(*target), std::move(opts), events, mailbox);
    drop(*c);
  }
}

}  // namespace

HelloEnvironment hello_environment() {
  HelloEnvironment environment;
  if (const char* os_version = std::getenv("OS_VERSION");
      os_version != nullptr && os::is_valid_utf8(os_version)) {
    environment.os_version = os_version;
  }
  if (const char* shell = std::getenv("SHELL"); shell != nullptr && os::is_valid_utf8(shell)) {
    const std::string_view value(shell);
    const auto slash = value.rfind('/');
    environment.shell =
        std::string(slash == std::string_view::npos ? value : value.substr(slash + 1));
  }
  return environment;
}

os::Result<std::string> hello_text(const WsConnectOpts& opts, const HelloEnvironment& environment,
                                   os::SystemTime now) {
  nlohmann::ordered_json hello;
  hello["type"] = "hello";
  hello["role"] = "desktop_app";
  hello["token"] = opts.token;
  if (opts.session_token.has_value()) hello["sessionToken"] = *opts.session_token;
  if (opts.last_seq.has_value()) hello["lastSeq"] = *opts.last_seq;
  if (opts.resuming.has_value()) {
    hello["resuming"] = *opts.resuming;
  } else if (opts.session_token.has_value()) {
    hello["resuming"] = true;
  }
  hello["deviceId"] = opts.device_id;
  hello["platform"] = opts.platform;
  if (environment.os_version.has_value()) hello["osVersion"] = *environment.os_version;
  if (environment.shell.has_value()) hello["shell"] = *environment.shell;
  hello["clientVersion"] = opts.client_version;
  if (opts.workspace_root.has_value()) hello["workspaceRoot"] = *opts.workspace_root;
  hello["capabilities"] = kClientCapabilities;
  nlohmann::ordered_json metadata;
  metadata["runtimeCapabilities"] = kRuntimeCapabilities;
  if (opts.workspace_id.has_value()) metadata["workspaceId"] = *opts.workspace_id;
  hello["metadata"] = std::move(metadata);
  hello["timestamp"] = os::format_rfc3339_offset(now);
  try {
    return hello.dump();
  } catch (const nlohmann::ordered_json::exception& e) {
    return os::Error::internal(e.what());
  }
}

std::chrono::milliseconds reconnect_delay(unsigned attempt) {
  const auto doubled = std::chrono::milliseconds(500) * (1u << std::min(attempt, 6u));
  return std::min<std::chrono::milliseconds>(doubled, std::chrono::milliseconds(30'000));
}

std::shared_ptr<WsClient> WsClient::spawn(WsConnectOpts opts, shell::Channel events,
                                          asio::any_io_executor executor) {
  auto mailbox = std::make_shared<Mailbox>(std::move(executor));
  live_tasks.fetch_add(1, std::memory_order_acq_rel);
  auto task = run_ws_client(std::move(opts), std::move(events), mailbox);
  asio::co_spawn(mailbox->strand, std::move(task), &log_task_failure);
  return std::shared_ptr<WsClient>(new WsClient(std::move(mailbox)));
}

std::size_t live_client_tasks_for_testing() { return live_tasks.load(std::memory_order_acquire); }

WsClient::~WsClient() { stop(); }

os::Result<void> WsClient::send(std::string text) {
  {
    std::lock_guard lock(mailbox_->mutex);
    if (!mailbox_->task_running || !mailbox_->outgoing_open) {
      return os::Error{os::ErrorKind::Cancelled, 0, std::string(kChannelClosed)};
    }
    mailbox_->outgoing.push_back(std::move(text));
  }
  mailbox_->wake(mailbox_);
  return {};
}

void WsClient::stop() {
  {
    std::lock_guard lock(mailbox_->mutex);
    if (mailbox_->shutdown && !mailbox_->outgoing_open) return;
    mailbox_->shutdown = true;
    mailbox_->outgoing_open = false;
  }
  mailbox_->wake(mailbox_);
}

}  // namespace kestrovale::app::ws_client
