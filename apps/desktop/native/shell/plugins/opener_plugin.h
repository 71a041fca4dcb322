// The opener plug-in ("opener"): opens an address in the desktop's default handler, when the
// command authority places the address in the calling window's opener scope, and shows a file's
// folder in the file manager. The handler is started with an argument vector, never through a
// shell.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.h"
#include "shell/plugin.h"

namespace kestrovale::shell {

// Starts a program without waiting for it to end. Io with the launcher's text when it cannot be
// started.
using OpenerLaunch = std::function<os::Result<void>(const std::vector<std::string>& argv)>;

struct OpenerPluginOptions {
  // Empty: starts "xdg-open" through the process launcher and reaps it on the blocking pool.
  OpenerLaunch launch;
};

std::unique_ptr<Plugin> make_opener_plugin(OpenerPluginOptions options = {});

}  // namespace kestrovale::shell
