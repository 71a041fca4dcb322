/*
 * Brings the process from signal and TLS setup to a built application. start_application calls the
 * other steps one after another, and most of them add something to one AppBuilder: managed states,
 * then plug-ins, then the handler for commands. The application context is made last, on a helper
 * thread, and given to the builder's final build. A step that can fail either hands its error back
 * to start_application, which ends the process, or ends it itself.
 */
#include "src/startup.h"

#include <fmt/format.h>
#include <openssl/ssl.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/os_error.h"
#include "shell/plugins/deep_link_plugin.h"
#include "shell/plugins/dialog_plugin.h"
#include "shell/plugins/log_plugin.h"
#include "shell/plugins/notification_plugin.h"
#include "shell/plugins/single_instance.h"
#include "shell/plugins/store_plugin.h"
#include "shell/plugins/vault_plugin.h"
#include "shell/runtime/runtime.h"
#include "shell/trace.h"
#include "src/command_router.h"
#include "src/commands/auth/auth.h"
#include "src/commands/auth/gateway_data.h"
#include "src/commands/browser/browser.h"
#include "src/commands/browser/browser_state.h"
#include "src/commands/library/library.h"
#include "src/commands/mcp/mcp.h"
#include "src/commands/mcp/mcp_state.h"
#include "src/commands/mobile_preview/mobile_preview.h"
#include "src/commands/mobile_preview/mobile_preview_state.h"
#include "src/commands/preview/preview.h"
#include "src/commands/preview/preview_state.h"
#include "src/commands/system/system.h"
#include "src/commands/tools/tools.h"
#include "src/commands/workspace/workspace.h"
#include "src/commands/ws_control/ws_control.h"
#include "src/commands/ws_control/ws_control_state.h"
#include "src/embedded_asset_table.h"
#include "src/generated_context.h"

namespace kestrovale::app {
namespace {

// The templates with a placeholder go through fmt::runtime, so a placeholder that doesn't match
// its argument compiles and throws only when the message is formatted.
constexpr std::string_view kLoggingInstallFailed = "failed to install the logging subscriber: {}";
constexpr std::string_view kThreadCreateFailed = "unable to create thread with 8MiB stack: {}";
constexpr std::string_view kContextPanicked =
    "the generated application context panicked during creation";
constexpr std::string_view kRunFailed = "error while running the application: {}";

// The generated context is one very large routine whose frame does not fit the main thread's
// default stack.
constexpr size_t kContextThreadStack = 8 * 1024 * 1024;
// Thread names are limited to 15 characters.
constexpr const char* kContextThreadName = "gen-app-context";

// Passes the result from the helper thread back to build_context_on_thread, on whose stack it
// lives. It needs no lock, because the creator reads it only after pthread_join.
struct ContextJob {
  shell::AppContext context;
  // When this is true, the assignment to context may not have happened, so context must not be
  // used.
  bool panicked = false;
};

void* run_context_job(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  // The name is exactly 15 characters long; one more and Linux would refuse it, leaving the thread
  // with its inherited name. The result is ignored because the name is only a label.
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    job->context = generated_context(shell::EmbeddedAssets(embedded_asset_table()));
  } catch (...) {
    // An exception that left a thread's start function would terminate the process at once, so it
    // is reduced to a flag for the joining thread.
    job->panicked = true;
  }
  return nullptr;
}

}  // namespace

// std::exit runs exit handlers and static destructors but doesn't unwind the stack, so the
// callers' local objects, such as the builder, are not destroyed.
void fatal(std::string_view message) {
  fmt::print(stderr, "{}\n", message);
  std::fflush(stderr);
  std::exit(kFatalExitCode);
}

void prepare_process() {
  // A peer that closes a pipe or socket must fail the write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Loads OpenSSL's default provider and algorithms for the whole process; a repeated call is a
  // no-op, so an earlier initialisation stays in place.
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}

void install_logging(const StartupOptions& options) {
  // getenv needs a null-terminated name, which the temporary string supplies. The result points
  // into the environment rather than into that temporary, and is null when the variable is unset.
  const char* value = std::getenv(std::string(shell::trace::kLogFilterVariable).c_str());
  auto subscriber = std::make_shared<shell::trace::Subscriber>(
      shell::trace::Filter::from_env_value(value), shell::trace::fd_writer(options.console_fd));
  auto installed = shell::trace::install_global(std::move(subscriber));
  if (!installed.has_value()) {
    fatal(fmt::format(fmt::runtime(kLoggingInstallFailed), installed.error().text));
  }
}

// Stops at the first state the builder refuses and returns that error. The states before it stay
// registered, so a builder that failed here is incomplete and must not be built.
os::Result<void> register_managed_states(shell::AppBuilder& builder) {
  using namespace commands;
  if (auto r = builder.manage(std::make_shared<ws_control::WsClientState>()); !r.has_value())
    return r;
  if (auto r = builder.manage(std::make_shared<preview::PreviewTunnelState>()); !r.has_value()) {
    return r;
  }
  if (auto r = builder.manage(std::make_shared<mobile_preview::MobilePreviewState>());
      !r.has_value()) {
    return r;
  }
  if (auto r = builder.manage(std::make_shared<browser::BrowserRuntimeState>()); !r.has_value()) {
    return r;
  }
  return builder.manage(std::make_shared<mcp::McpRuntimeState>());
}

void register_plugins(shell::AppBuilder& builder, const StartupOptions& options) {
  shell::LogPluginOptions log_options;
  // The plug-in gets a writer of its own on the descriptor that install_logging also uses, so both
  // kinds of log line follow console_fd.
  log_options.stdout_writer = shell::trace::fd_writer(options.console_fd);
  builder.add_plugin(shell::make_log_plugin(std::move(log_options)));
  builder.add_plugin(shell::make_dialog_plugin(builder.dialogs()));
  builder.add_plugin(shell::make_notification_plugin(builder.notifier()));
  builder.add_plugin(shell::make_store_plugin());
  builder.add_plugin(shell::make_opener_plugin({.launch = options.opener_launch}));
  // One object shared by the single-instance and deep-link plug-ins. With single_instance off,
  // only the deep-link plug-in receives it.
  auto deep_links = std::make_shared<shell::DeepLinks>();
  if (options.single_instance) {
    builder.add_plugin(shell::make_single_instance_plugin({
        .self = {.folder = options.folder, .args = options.args},
        .on_second_instance = on_second_instance,
        .deep_links = deep_links,
    }));
  }
  builder.add_plugin(shell::make_deep_link_plugin(deep_links, options.args));
  builder.add_plugin(shell::make_vault_plugin(commands::auth::vault_password_hash));
}

void on_second_instance(shell::PluginHost& host, const std::vector<std::string>& /*args*/,
                        const std::string& /*folder*/) {
  (void)host.show_window("main");
  (void)host.focus_window("main");
}

std::shared_ptr<Router> install_router(shell::AppBuilder& builder) {
  auto router = std::make_shared<Router>(builder.states(), builder.events(),
                                         shell::runtime::Runtime::shared().executor());
  commands::tools::register_tools_commands(*router);
  // The handler captures the shared pointer, which keeps the router alive after start_application
  // drops the returned one. Commands registered below are still reachable, since the handler calls
  // this same router, but all must be in place before the first call arrives.
  builder.set_invoke_handler(
      [router](shell::Invocation&& call) { return router->route(std::move(call)); });
  commands::auth::register_auth_commands(*router);
  commands::gateway_data::register_gateway_data_commands(*router);
  commands::library::register_library_commands(*router);
  commands::ws_control::register_ws_control_commands(*router);
  commands::system::register_system_commands(*router, builder.window_badge());
  commands::preview::register_preview_commands(*router);
  commands::workspace::register_workspace_commands(*router, builder.dialogs());
  commands::browser::register_browser_commands(*router);
  commands::mcp::register_mcp_commands(*router);
  commands::mobile_preview::register_mobile_preview_commands(*router, builder.windows());
  return router;
}

// Blocks until the helper thread has finished. The thread is there for its larger stack, not to do
// work in parallel.
shell::AppContext build_context_on_thread() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  ContextJob job;
  pthread_t thread;
  // pthread_create returns the error number instead of setting errno, so the message below is made
  // from the returned value.
  const int created = pthread_create(&thread, &attributes, run_context_job, &job);
  // The attributes are read only during creation, so they can be released whether or not the
  // thread started.
  pthread_attr_destroy(&attributes);
  if (created != 0)
    fatal(fmt::format(fmt::runtime(kThreadCreateFailed), os::os_error_text(created)));
  // The thread writes into a local of this function, so returning before the join would leave it
  // with a dangling pointer.
  pthread_join(thread, nullptr);
  if (job.panicked) {
    // Unlike fatal, this path ends with _Exit, which skips exit handlers and static destructors.
    fmt::print(stderr, "{}\n", kContextPanicked);
    std::fflush(stderr);
    std::_Exit(kFatalExitCode);
  }
  // A member of a local variable is not moved implicitly on return; without std::move the context
  // would be copied.
  return std::move(job.context);
}

std::unique_ptr<shell::App> start_application(const BuilderFactory& make_builder,
                                              const StartupOptions& options) {
  prepare_process();
  // Logging goes in before the factory runs, so the subscriber is already there for the builder
  // and everything after it.
  install_logging(options);
  std::unique_ptr<shell::AppBuilder> builder = make_builder();
  if (auto states = register_managed_states(*builder); !states.has_value()) {
    fatal(states.error().text);
  }
  // The plug-ins and the router take their dialogs, notifier, events and states from this builder,
  // so it has to exist before either step.
  register_plugins(*builder, options);
  install_router(*builder);
  const shell::AppContext context = build_context_on_thread();
  auto app = builder->build(context);
  if (!app.has_value()) fatal(fmt::format(fmt::runtime(kRunFailed), app.error().text));
  return std::move(app).value();
}

}  // namespace kestrovale::app
