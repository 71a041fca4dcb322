// The application's one connection to the gateway's WebSocket endpoint. One client task runs one
// connection attempt: it reports its progress on the page's event channel, opens the connection
// (ws or wss), sends the hello, then forwards every text frame from the gateway to the page and
// writes every text the page queues. When the connection fails or the gateway ends it, the task
// waits a short back-off, asks the page to reconnect ("reconnecting") and ends: it never
// reconnects by itself and reads no gateway message.
//
// Event records on the channel: {"kind":"status","status":"connecting"|"connected"|
// "reconnecting"}, {"kind":"message","data":VALUE} and {"kind":"error","message":TEXT}.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "os/result.h"
#include "os/time_format.h"
#include "shell/invocation.h"

namespace kestrovale::app::ws_client {

namespace detail {
struct Mailbox;
}

// The connect options, as the page gives them.
struct WsConnectOpts {
  std::string url;    // a ws: or wss: address
  std::string token;  // the access token, presented in the hello
  std::optional<std::string> session_token = {};
  std::optional<std::uint64_t> last_seq = {};
  std::optional<bool> resuming = {};
  std::string device_id;
  std::string platform;
  std::string client_version;
  std::optional<std::string> workspace_root = {};
  std::optional<std::string> workspace_id = {};
};

// What the hello takes from the environment: "osVersion" from OS_VERSION and "shell" from SHELL
// (its last path segment), each absent when the variable is unset or not valid UTF-8.
struct HelloEnvironment {
  std::optional<std::string> os_version = {};
  std::optional<std::string> shell = {};
};

// Reads OS_VERSION and SHELL now.
HelloEnvironment hello_environment();

// The hello as one compact JSON text with its keys in wire order. Internal only when the record
// cannot be serialised.
os::Result<std::string> hello_text(const WsConnectOpts& opts, const HelloEnvironment& environment,
                                   os::SystemTime now);

// The back-off before "reconnecting" for attempt `attempt`: 500 ms doubled per attempt (at most
// six times), capped at 30 s.
std::chrono::milliseconds reconnect_delay(unsigned attempt);

// Tests only: how many client tasks have not yet ended, so that a test can outwait them before
// it tears down what they log to.
std::size_t live_client_tasks_for_testing();

// The handle of one client task: the sending ends of its outgoing queue and its shutdown signal.
// Any thread may call its methods; none blocks.
class WsClient {
 public:
  // Starts the task for `opts` on a strand of `executor`, detached: nobody waits for it and it
  // reports everything, failures included, as events on `events`.
  static std::shared_ptr<WsClient> spawn(WsConnectOpts opts, shell::Channel events,
                                         boost::asio::any_io_executor executor);

  // Dropping the handle ends the task as stop() does.
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // Queues one text to be written as one text frame once the hello is out. Cancelled "channel
  // closed" when the task has ended or the handle was stopped; the text is then dropped.
  os::Result<void> send(std::string text);

  // Asks the task to end and closes the outgoing queue. Returns once the request is recorded,
  // not when the task has ended; a task still connecting notices it only after the hello.
  void stop();

 private:
  explicit WsClient(std::shared_ptr<detail::Mailbox> mailbox) : mailbox_(std::move(mailbox)) {}

  std::shared_ptr<detail::Mailbox> mailbox_;
};

}  // namespace kestrovale::app::ws_client
