// What the library proxy's source files share, and what its tests reach directly: the address
// reader that decides where a request goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrovale::app::commands::library {

// An absolute address as a browser reads it (the WHATWG URL rules), as far as the proxy needs it.
struct WebUrl {
  // Lower case.
  std::string scheme = {};
  // For http, https, ws, wss and ftp only (empty for any other scheme, whose rest is not read):
  // the path with its dot segments ("..", "%2e%2e", "." and the mixed forms) resolved and "\"
  // read as "/", percent-encoded as a browser sends it; always begins with "/".
  std::string path = {};
  // The address without its fragment, as the request is sent: scheme, user information, host
  // (lower case, IPv4 numbers in dotted decimal, IPv6 compressed), port unless the scheme's
  // default, path and query.
  std::string href = {};
};

// nullopt when a browser would refuse the text: no scheme, an empty or malformed host, a port
// that is not a number up to 65535. Host names outside ASCII are refused as well (there is no
// IDNA mapping here). Pure; any thread.
std::optional<WebUrl> parse_web_url(std::string_view text);

}  // namespace kestrovale::app::commands::library
