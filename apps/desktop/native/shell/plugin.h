// A shell plug-in: a named unit initialised, in registration order, while the application is
// built. Its name is the namespace its page-callable commands carry ("plugin:NAME|command").
#pragma once

#include <string_view>

#include "os/result.h"
#include "shell/app_context.h"

namespace kestrovale::shell {

class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string_view name() const = 0;

  // Called once on the main thread while the application is built. A failure makes the build
  // fail with "failed to initialize plugin `NAME`: " followed by the error's text.
  virtual os::Result<void> initialize(const AppContext& context) = 0;
};

}  // namespace kestrovale::shell
