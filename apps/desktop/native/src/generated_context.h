// The application context generated from the built-in configuration.
#pragma once

#include "shell/app_context.h"
#include "shell/assets/embedded_assets.h"

namespace kestrovale::app {

// Builds the context around `assets`. Start-up runs this on a thread of its own with a large
// stack. A built-in version or address that does not parse throws: the configuration is broken
// and start-up ends the process.
shell::AppContext generated_context(shell::EmbeddedAssets assets);

}  // namespace kestrovale::app
