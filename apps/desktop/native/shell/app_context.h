// The application context: built once at start-up from the built-in configuration and handed
// whole to the builder. Nothing in it changes while the program runs.
#pragma once

#include "shell/app_config.h"
#include "shell/assets/embedded_assets.h"

namespace kestrovale::shell {

struct AppContext {
  AppConfig config;
  EmbeddedAssets assets;
  Icon default_window_icon;  // for every window that sets no icon of its own
  PackageInfo package_info;
};

}  // namespace kestrovale::shell
