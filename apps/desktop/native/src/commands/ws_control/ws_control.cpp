/*
 * Keeps the current gateway client in a shared slot and replaces it in two short locked steps. A
 * connect first empties the slot and takes a new generation, then stops the old client and spawns
 * the new one with no lock held, and publishes it only if the generation is still its own. A send
 * uses whatever client the slot holds, so it fails in the gap between those steps. A disconnect
 * raises the generation too, which also cancels a connect still under way.
 */
#include "src/commands/ws_control/ws_control.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "src/command_router.h"
#include "src/commands/ws_control/ws_control_state.h"
#include "src/ws_client.h"

namespace kestrovale::app::args {

using ws_client::WsConnectOpts;

template <>
struct Record<WsConnectOpts> {
  static constexpr std::string_view kName = "WsConnectOpts";
  static constexpr auto fields() {
    return std::make_tuple(
        field("url", &WsConnectOpts::url), field("token", &WsConnectOpts::token),
        field("sessionToken", &WsConnectOpts::session_token),
        field("lastSeq", &WsConnectOpts::last_seq), field("resuming", &WsConnectOpts::resuming),
        field("deviceId", &WsConnectOpts::device_id), field("platform", &WsConnectOpts::platform),
        field("clientVersion", &WsConnectOpts::client_version),
        field("workspaceRoot", &WsConnectOpts::workspace_root),
        field("workspaceId", &WsConnectOpts::workspace_id));
  }
};

}  // namespace kestrovale::app::args

namespace kestrovale::app::commands::ws_control {
namespace {

namespace asio = boost::asio;
using ws_client::WsClient;

constexpr std::string_view kNotConnected = "ws not connected";

asio::awaitable<CommandResult> ws_connect(Call call) {
  // The state and both arguments are read before the slot is touched, so a malformed call leaves
  // the running client connected.
  auto state = call.state<WsClientState>();
  if (!state.has_value()) co_return state.error();
  auto opts = call.arg<ws_client::WsConnectOpts>("opts");
  if (!opts.has_value()) co_return opts.error();
  auto events = call.channel("events");
  if (!events.has_value()) co_return events.error();
  const auto lock = (*state)->slot;

  std::uint64_t generation = 0;
  std::shared_ptr<WsClient> old;
  {
    auto slot = co_await lock->write();
    generation = ++slot->generation;
    old = std::move(slot->client);
    slot->client = nullptr;
  }
  if (old != nullptr) old->stop();
  old.reset();

  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto fresh = WsClient::spawn(std::move(opts).value(), std::move(events).value(), executor);
  bool superseded = false;
  {
    auto slot = co_await lock->write();
    // If connect A took generation 1 and connect B took 2 before A got here, A finds 2, leaves the
    // slot alone and stops its own client.
    if (slot->generation == generation) {
      slot->client = fresh;
    } else {
      superseded = true;
    }
  }
  // A connect or disconnect that ran meanwhile is newer and wins.
  if (superseded) fresh->stop();
  co_return nullptr;
}

asio::awaitable<CommandResult> ws_send(Call call) {
  auto state = call.state<WsClientState>();
  if (!state.has_value()) co_return state.error();
  auto json = call.arg<std::string>("json");
  if (!json.has_value()) co_return json.error();
  const auto lock = (*state)->slot;
  // The read guard is held until the coroutine ends, so no connect or disconnect can empty the
  // slot while the text is being queued.
  auto slot = co_await lock->read();
  if (slot->client == nullptr) co_return os::Error::not_found(std::string(kNotConnected));
  auto queued = slot->client->send(std::move(json).value());
  if (!queued.has_value()) co_return std::move(queued).error();
  co_return nullptr;
}

asio::awaitable<CommandResult> ws_disconnect(Call call) {
  auto state = call.state<WsClientState>();
  if (!state.has_value()) co_return state.error();
  const auto lock = (*state)->slot;
  std::shared_ptr<WsClient> old;
  {
    auto slot = co_await lock->write();
    // Raised even when the slot is empty: a connect may be between its two locked steps and would
    // otherwise publish its client after this disconnect.
    ++slot->generation;
    old = std::move(slot->client);
    slot->client = nullptr;
  }
  if (old != nullptr) old->stop();
  co_return nullptr;
}

}  // namespace

void register_ws_control_commands(Router& router) {
  router.add_task("ws_connect", &ws_connect);
  router.add_task("ws_send", &ws_send);
  router.add_task("ws_disconnect", &ws_disconnect);
}

}  // namespace kestrovale::app::commands::ws_control
