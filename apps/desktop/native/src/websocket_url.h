// The reading of a ws: or wss: address into what a WebSocket connection needs: where to connect
// and what to ask for in the upgrade request.
#pragma once

#include <string>
#include <string_view>

#include "os/result.h"

namespace kestrovale::app {

struct WebSocketUrl {
  bool secure = false;      // wss
  std::string host;         // for resolving and certificate checks: no brackets; may be empty
  std::string port;         // the explicit port, else 80 or 443
  std::string host_header;  // the address's host and port as written
  std::string resource;     // path and query, "/" when empty
};

enum class WebSocketSchemes { PlainOnly, PlainAndSecure };

// Invalid with "URL error: <the parser's text>" when `url` is no absolute URI, and with
// "URL error: URL scheme not supported" when its scheme (in any case) is not one of `schemes`.
os::Result<WebSocketUrl> parse_websocket_url(std::string_view url, WebSocketSchemes schemes);

}  // namespace kestrovale::app
