/*
 * Reads a command's gateway address and token into one GatewayCall, whose send then puts that
 * token on a request before passing it to send_gateway_request.
 */
#include "src/gateway/gateway_call.h"

#include "src/command_router.h"

namespace kestrovale::app::gateway {
namespace {

os::Result<std::optional<std::string>> read_access_token(const Call& call, AccessToken token) {
  switch (token) {
    case AccessToken::None:
      return std::optional<std::string>();
    case AccessToken::Required: {
      auto value = call.arg<std::string>("accessToken");
      if (!value.has_value()) return value.error();
      return std::optional<std::string>(std::move(value).value());
    }
    case AccessToken::Optional:
      return call.arg<std::optional<std::string>>("accessToken");
  }
  // Reached only for a value outside the three enumerators, which then counts as no token.
  return std::optional<std::string>();
}

}  // namespace

boost::asio::awaitable<os::Result<HttpResponse>> GatewayCall::send(GatewayRequest request) const {
  // The call's token replaces a bearer already set on the request; without one, the request's own
  // bearer stays.
  if (access_token.has_value()) request.bearer = access_token;
  return send_gateway_request(timeouts, base, std::move(request));
}

os::Result<GatewayCall> read_gateway_call(const Call& call, AccessToken token,
                                          GatewayTimeouts timeouts) {
  // Read before the token, so a call with both arguments bad reports the address.
  auto url = call.arg<std::string>("gatewayUrl");
  if (!url.has_value()) return url.error();
  auto access_token = read_access_token(call, token);
  if (!access_token.has_value()) return access_token.error();
  return GatewayCall{gateway_base(*url), std::move(access_token).value(), timeouts};
}

}  // namespace kestrovale::app::gateway
