// The library proxy: `library_request`, the one road from the page to the gateway's skills
// library REST interface (every path under "/api/library") inside the desktop shell. Each call
// sends exactly one request with the caller's bearer token and answers the reply's payload.
#pragma once

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::library {

// Registers library_request.
void register_library_commands(Router& router);

}  // namespace kestrovale::app::commands::library
