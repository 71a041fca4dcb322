/*
 * Builds gateway requests and sends them through perform, with client options made anew for each
 * one. The GatewayRequest factories fill in a request, to_http turns it into an address, headers
 * and body text, and send_gateway_request passes the result on. Sign-out takes the same path but
 * ends in a log entry at most, not a result.
 */
#include "src/gateway/gateway_client.h"

#include <fmt/format.h>

#include "shell/trace.h"

namespace kestrovale::app::gateway {
namespace {

constexpr std::string_view kLogoutPath = "/api/auth/logout";
constexpr std::string_view kLogoutFailed = "desktop auth logout request failed";
constexpr std::string_view kLogoutFailedServerSide =
    "desktop auth logout request failed server-side";
constexpr std::string_view kJsonContentType = "application/json";

// Explicit ASCII ranges keep the answer independent of the locale, which isalnum would not.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Address and path are simply concatenated, so the base must come without a trailing slash, as
// gateway_base leaves it, and the path must begin with one.
HttpRequest to_http(const std::string& base, GatewayRequest request) {
  HttpRequest http;
  http.method = request.method;
  http.url = base + request.path_and_query;
  if (request.bearer.has_value()) {
    http.headers.emplace_back("Authorization", "Bearer " + *request.bearer);
  }
  // An empty object still counts as a body and goes out as "{}"; only nullopt drops both body and
  // Content-Type.
  if (request.body.has_value()) {
    http.headers.emplace_back("Content-Type", std::string(kJsonContentType));
    // Strings in the body must be valid UTF-8: dump throws on others rather than giving an
    // os::Error.
    http.body = request.body->dump();
  }
  return http;
}

}  // namespace

GatewayRequest GatewayRequest::get(std::string path_and_query, std::optional<std::string> bearer) {
  return GatewayRequest{HttpMethod::Get, std::move(path_and_query), std::move(bearer),
                        std::nullopt};
}

GatewayRequest GatewayRequest::post(std::string path, nlohmann::ordered_json body,
                                    std::optional<std::string> bearer) {
  return GatewayRequest{HttpMethod::Post, std::move(path), std::move(bearer), std::move(body)};
}

GatewayRequest GatewayRequest::put(std::string path, nlohmann::ordered_json body,
                                   std::optional<std::string> bearer) {
  return GatewayRequest{HttpMethod::Put, std::move(path), std::move(bearer), std::move(body)};
}

GatewayRequest GatewayRequest::del(std::string path, std::optional<std::string> bearer) {
  return GatewayRequest{HttpMethod::Delete, std::move(path), std::move(bearer), std::nullopt};
}

// The fields not named here keep their defaults: ten redirects and a 32 MiB reply body.
HttpClientOptions build_gateway_client(const GatewayTimeouts& timeouts) {
  return HttpClientOptions{
      .user_agent = std::string(kGatewayUserAgent),
      .connect_timeout = timeouts.connect,
      .total_timeout = timeouts.total,
  };
}

// "host//" becomes "host", and text made only of slashes becomes empty, which ends the loop.
std::string gateway_base(std::string_view gateway_url) {
  while (gateway_url.ends_with('/')) gateway_url.remove_suffix(1);
  return std::string(gateway_url);
}

// Arguments come by value because the coroutine frame keeps them until the exchange ends;
// references could dangle across the suspension.
boost::asio::awaitable<os::Result<HttpResponse>> send_gateway_request(GatewayTimeouts timeouts,
                                                                      std::string base,
                                                                      GatewayRequest request) {
  co_return co_await perform(build_gateway_client(timeouts), to_http(base, std::move(request)));
}

boost::asio::awaitable<void> gateway_logout_request(GatewayTimeouts timeouts, std::string base,
                                                    std::optional<std::string> access_token) {
  if (!access_token.has_value() || access_token->empty()) co_return;
  // The body is exactly "{}", which an empty ordered object serialises to.
  auto sent = co_await send_gateway_request(
      timeouts, std::move(base),
      GatewayRequest::post(std::string(kLogoutPath), nlohmann::ordered_json::object(),
                           std::move(access_token)));
  if (!sent.has_value()) {
    shell::trace::warn(kAuthLogTarget, kLogoutFailed, {{"error", sent.error().text}});
    co_return;
  }
  // perform counts any reply status as a success, so a refusal by the server shows up only here.
  if (sent->status < 200 || sent->status > 299) {
    shell::trace::warn(kAuthLogTarget, kLogoutFailedServerSide, {{"status", sent->status}});
  }
}

std::string percent_encode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char raw : text) {
    // Plain char may be signed; the cast keeps bytes from 0x80 up at 128 to 255, so they format as
    // two hex digits.
    const auto c = static_cast<unsigned char>(raw);
    if (is_unreserved(c)) {
      out.push_back(raw);
    } else {
      // Works byte by byte, so the two-byte "é" becomes "%C3%A9"; the zero padding turns a line
      // feed into "%0A".
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace kestrovale::app::gateway
