// Process start-up, in a fixed order on the main thread: TLS, structured logging, the builder, the
// five managed state records, the plug-ins, the command router, the generated context (on a
// thread of its own) and the application build. Any failure before the event loop is fatal: a
// message on standard error and exit code 101. And the orderly end after the event loop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.h"
#include "shell/app_builder.h"
#include "shell/plugin_host.h"
#include "shell/plugins/opener_plugin.h"
#include "shell/state_registry.h"

namespace kestrovale::app {

class Router;

inline constexpr int kFatalExitCode = 101;

struct StartupOptions {
  // Where structured log lines and the log plug-in's console lines go. The command-line tool
  // moves them to standard error so that standard output carries only the answer.
  int console_fd = 1;
  // The process's argument list (program path first, without the program's own flags) and
  // current folder: a launch by a deep link, and what a second launch hands over.
  std::vector<std::string> args = {};
  std::string folder = {};
  // Off for tools that run beside the application, which must neither take the single-instance
  // lock nor hand over to a running instance.
  bool single_instance = true;
  // Starts the opener's handler; empty: the desktop's default handler.
  shell::OpenerLaunch opener_launch = {};
};

using BuilderFactory = std::function<std::unique_ptr<shell::AppBuilder>()>;

struct Application {
  std::unique_ptr<shell::App> app;
  // The managed states the commands share, for the orderly end.
  std::shared_ptr<shell::StateRegistry> states;
};

// Runs every start-up step up to the built application; the caller runs its event loop.
Application start_application(const BuilderFactory& make_builder, const StartupOptions& options);

// The orderly end of the program, once its event loop (or its one command) is done: kills the
// process group of every running terminal command, and ends the MCP servers, Expo servers and
// browser sessions of `states` as their stop commands do. Tunnels keep running: they are not tied
// to the program's life. Blocks until that is done, for at most `limit`; never on an event-loop
// worker, and not while the main thread's event loop runs.
void end_application(const shell::StateRegistry& states,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));

// The individual steps, in start-up order.
void prepare_process();
void install_logging(const StartupOptions& options);
os::Result<void> register_managed_states(shell::AppBuilder& builder);
void register_plugins(shell::AppBuilder& builder, const StartupOptions& options);
std::shared_ptr<Router> install_router(shell::AppBuilder& builder);
shell::AppContext build_context_on_thread();

// The single-instance hand-over callback: a later launch shows and focuses the window "main"
// (when it exists); failures are ignored and nothing else is done.
void on_second_instance(shell::PluginHost& host, const std::vector<std::string>& args,
                        const std::string& folder);

// Prints `message` on standard error and ends the process with kFatalExitCode.
[[noreturn]] void fatal(std::string_view message);

}  // namespace kestrovale::app
