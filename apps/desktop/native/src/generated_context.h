// The application context generated from the built-in configuration.
#pragma once

#include "shell/app_context.h"

namespace kestrovale::app {

// Builds the context. Start-up runs this on a thread of its own with a large stack.
shell::AppContext generated_context();

}  // namespace kestrovale::app
