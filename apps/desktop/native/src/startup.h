// Process start-up, in a fixed order on the main thread: TLS, structured logging, the builder, the
// five managed state records, the plug-ins, the command router, the generated context (on a
// thread of its own) and the application build. Any failure before the event loop is fatal: a
// message on standard error and exit code 101.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "os/result.h"
#include "shell/app_builder.h"

namespace kestrovale::app {

class Router;

inline constexpr int kFatalExitCode = 101;

struct StartupOptions {
  // Where structured log lines and the log plug-in's console lines go. The command-line tool
  // moves them to standard error so that standard output carries only the answer.
  int console_fd = 1;
};

using BuilderFactory = std::function<std::unique_ptr<shell::AppBuilder>()>;

// Runs every start-up step up to the built application; the caller runs its event loop.
std::unique_ptr<shell::App> start_application(const BuilderFactory& make_builder,
                                              const StartupOptions& options);

// The individual steps, in start-up order.
void prepare_process();
void install_logging(const StartupOptions& options);
os::Result<void> register_managed_states(shell::AppBuilder& builder);
void register_plugins(shell::AppBuilder& builder, const StartupOptions& options);
std::shared_ptr<Router> install_router(shell::AppBuilder& builder);
shell::AppContext build_context_on_thread();

// Prints `message` on standard error and ends the process with kFatalExitCode.
[[noreturn]] void fatal(std::string_view message);

}  // namespace kestrovale::app
