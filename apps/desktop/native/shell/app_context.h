// The application context: built once at start-up from the built-in configuration and handed
// whole to the builder. Nothing in it changes while the program runs.
#pragma once

#include <memory>

#include "shell/app_config.h"
#include "shell/assets/embedded_assets.h"

namespace kestrovale::shell {

namespace acl {
class Authority;
}

struct AppContext {
  AppConfig config;
  EmbeddedAssets assets;
  Icon default_window_icon;  // for every window that sets no icon of its own
  PackageInfo package_info;
  // Which window may call which shell or plug-in command; none admits no such call.
  std::shared_ptr<const acl::Authority> authority;
};

}  // namespace kestrovale::shell
