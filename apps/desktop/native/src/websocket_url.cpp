/*
 * Turns a WebSocket address into owned strings for connecting and for the upgrade request:
 * Boost.URL checks the syntax, then the scheme is compared with what the caller allows.
 */
#include "src/websocket_url.h"

#include <fmt/format.h>

#include <boost/url/parse.hpp>

#include "os/ascii.h"

namespace kestrovale::app {
namespace {

constexpr std::string_view kUrlUnreadable = "URL error: {}";
constexpr std::string_view kUrlUnsupportedScheme = "URL error: URL scheme not supported";

}  // namespace

os::Result<WebSocketUrl> parse_websocket_url(std::string_view url, WebSocketSchemes schemes) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed.has_value()) {
    return os::Error::invalid(fmt::format(kUrlUnreadable, parsed.error().message()));
  }
  const std::string scheme = os::ascii_lower(parsed->scheme());
  const bool secure_allowed = schemes == WebSocketSchemes::PlainAndSecure;
  // Plain ws passes in both modes, while wss passes only with PlainAndSecure.
  if (scheme != "ws" && (scheme != "wss" || !secure_allowed)) {
    return os::Error::invalid(std::string(kUrlUnsupportedScheme));
  }
  WebSocketUrl target;
  target.secure = scheme == "wss";
  target.host = parsed->host_address();
  target.port = parsed->has_port() ? std::string(parsed->port()) : (target.secure ? "443" : "80");
  // Host header and resource stay percent-encoded because they go into the request as written.
  target.host_header = std::string(parsed->encoded_host_and_port());
  target.resource = std::string(parsed->encoded_path());
  // Appended piece by piece: g++ 12 at -O3 warns of an impossible copy size in the "?" + … form.
  if (target.resource.empty()) target.resource.push_back('/');
  // An empty path with the query x=1 gives "/?x=1". A fragment is not copied.
  if (parsed->has_query()) {
    target.resource.push_back('?');
    target.resource.append(std::string_view(parsed->encoded_query()));
  }
  return target;
}

}  // namespace kestrovale::app
