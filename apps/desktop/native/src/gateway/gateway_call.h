// The start every gateway command shares: the gateway's address from the call's `gatewayUrl` and,
// for the commands that send one, the bearer token from `accessToken`, both read before any other
// argument; then requests sent to that gateway with that token.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "os/result.h"
#include "src/gateway/gateway_client.h"
#include "src/gateway/http_client.h"

namespace kestrovale::app {
class Call;
}

namespace kestrovale::app::gateway {

// How a command takes `accessToken`.
enum class AccessToken {
  None,      // not an argument of the command
  Required,  // a string
  Optional,  // a string, or null or absent
};

struct GatewayCall {
  // `gatewayUrl` without its trailing "/".
  std::string base = {};
  std::optional<std::string> access_token = {};
  GatewayTimeouts timeouts = {};

  // Sends `request` to this gateway with the call's token, when it has one, as the bearer; fails
  // as send_gateway_request. The send keeps copies, so this object may go before it ends.
  boost::asio::awaitable<os::Result<HttpResponse>> send(GatewayRequest request) const;
};

// The gateway and token of `call`; a failure carries the argument reader's text.
os::Result<GatewayCall> read_gateway_call(const Call& call, AccessToken token,
                                          GatewayTimeouts timeouts = {});

}  // namespace kestrovale::app::gateway
