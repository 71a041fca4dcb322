// What the account commands are built from, so that tests can give them a credential store that
// fails on purpose, their own data folder and short time-outs.
#pragma once

#include <memory>

#include "src/commands/auth/auth_session.h"
#include "src/gateway/gateway_client.h"

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::auth {

struct AuthServices {
  std::shared_ptr<SessionStorage> session = {};
  gateway::GatewayTimeouts timeouts = {};
};

void register_auth_commands(Router& router, AuthServices services);

}  // namespace kestrovale::app::commands::auth
