// The conventions of every command that calls the gateway's REST interface: a fresh client per
// request with the fixed user agent and two time-outs, the base address from the command's
// `gatewayUrl`, the bearer token in the Authorization header, JSON request bodies.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.h"
#include "src/gateway/http_client.h"

namespace kestrovale::app::gateway {

inline constexpr std::string_view kGatewayUserAgent = "KestrovaleDesktop/0.1.13";
// The account commands log under this target, the server sign-out included.
inline constexpr std::string_view kAuthLogTarget = "kestrovale_desktop::commands::auth";

struct GatewayTimeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{20'000};
};

// The settings of a new gateway client: the fixed user agent and the given time-outs.
HttpClientOptions build_gateway_client(const GatewayTimeouts& timeouts = {});

// `gateway_url` with every trailing "/" removed; nothing else is changed or checked.
std::string gateway_base(std::string_view gateway_url);

struct GatewayRequest {
  HttpMethod method = HttpMethod::Get;
  // Begins with "/api/"; carries the query where the call has one.
  std::string path_and_query = {};
  // Sent as "Authorization: Bearer " + token when present.
  std::optional<std::string> bearer = {};
  // Serialised with its keys in insertion order and sent as application/json.
  std::optional<nlohmann::ordered_json> body = {};

  static GatewayRequest get(std::string path_and_query, std::optional<std::string> bearer = {});
  static GatewayRequest post(std::string path, nlohmann::ordered_json body,
                             std::optional<std::string> bearer = {});
  static GatewayRequest put(std::string path, nlohmann::ordered_json body,
                            std::optional<std::string> bearer = {});
  // DELETE, without a body.
  static GatewayRequest del(std::string path, std::optional<std::string> bearer = {});
};

// Sends the request to base + path and reads the whole reply; failures as perform().
boost::asio::awaitable<os::Result<HttpResponse>> send_gateway_request(GatewayTimeouts timeouts,
                                                                      std::string base,
                                                                      GatewayRequest request);

// The best-effort server sign-out: POST base + "/api/auth/logout" with "{}" and the bearer token.
// Sends nothing when the token is absent or empty. A failed send or a reply status outside
// 200-299 becomes a warning log event; never fails.
boost::asio::awaitable<void> gateway_logout_request(GatewayTimeouts timeouts, std::string base,
                                                    std::optional<std::string> access_token);

// The UTF-8 bytes of `text` with everything but A-Z, a-z, 0-9 and "-._~" written as "%XX"
// (upper-case hexadecimal): safe for a query value or a path segment.
std::string percent_encode_component(std::string_view text);

}  // namespace kestrovale::app::gateway
