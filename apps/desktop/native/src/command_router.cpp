#include "src/command_router.h"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cstdlib>
#include <exception>

#include "shell/trace.h"

namespace kestrovale::app {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kLogTarget = "kestrovale_desktop::command_router";
constexpr std::string_view kStateNotManaged =
    "state not managed for field `state` on command `{}`. You must call `.manage()` before using "
    "this command";
constexpr std::string_view kInternalFailure = "internal error in command {}: {}";

constexpr RunKind T = RunKind::Task;
constexpr RunKind I = RunKind::Inline;

constexpr std::array<CommandInfo, kCommandCount> kCommands = {{
    {"auth_login", T},
    {"auth_register", T},
    {"auth_forgot_password", T},
    {"auth_oauth_complete", T},
    {"auth_refresh", T},
    {"auth_me", T},
    {"auth_logout", T},
    {"models_providers", T},
    {"ai_preferences", T},
    {"api_keys_list", T},
    {"update_model_selection", T},
    {"models_catalog", T},
    {"chat_conversations", T},
    {"chat_delete_conversation", T},
    {"update_usage_mode", T},
    {"usage_summary", T},
    {"billing_portal", T},
    {"library_request", T},
    {"workspace_open", T},
    {"workspace_clone_git_repo", T},
    {"workspace_read_file", T},
    {"workspace_write_file", T},
    {"workspace_list_files", T},
    {"workspace_scan_todos", T},
    {"workspace_create_worktree", T},
    {"workspace_remove_worktree", T},
    {"workspace_create_checkpoint", T},
    {"workspace_checkpoint_restore_preview", T},
    {"workspace_checkpoint_restore_apply", T},
    {"read_dropped_file", T},
    {"preview_scan_ports", T},
    {"preview_start_tunnel", T},
    {"preview_stop_tunnel", T},
    {"preview_stop_all_tunnels", T},
    {"mobile_preview_check_setup", T},
    {"mobile_preview_start_expo", T},
    {"mobile_preview_stop_expo", T},
    {"mobile_preview_status", T},
    {"mobile_preview_reload", T},
    {"mobile_preview_restart", T},
    {"mobile_preview_clear_cache", T},
    {"mobile_preview_open", T},
    {"mobile_preview_close", T},
    {"browser_create_session", T},
    {"browser_navigate", T},
    {"browser_screenshot", T},
    {"browser_click", T},
    {"browser_type", T},
    {"browser_get_elements", T},
    {"browser_close_session", T},
    {"mcp_start_server", T},
    {"mcp_stop_server", T},
    {"mcp_execute_tool", T},
    {"system_notify", T},
    {"system_set_badge_count", T},
    {"system_target_triple", I},
    {"get_os_locale", I},
    {"ws_connect", T},
    {"ws_send", T},
    {"ws_disconnect", T},
    {"install_skill", T},
    {"uninstall_skill", T},
    {"detect_agents", I},
    {"exec_tool", T},
    {"cancel_tool", T},
    {"read_local_manifest", I},
}};

void answer(shell::Responder& responder, CommandResult result) {
  if (result.has_value()) {
    responder.resolve(std::move(result).value());
  } else {
    responder.reject(std::move(result).error().text);
  }
}

// The one place where a stray exception from a handler becomes an answer: an Internal failure
// and one log line.
os::Error internal_failure(std::string_view command, std::string_view what) {
  shell::trace::error(kLogTarget, "command failed unexpectedly",
                      {{"command", command}, {"error", what}});
  return os::Error::internal(fmt::format(fmt::runtime(kInternalFailure), command, what));
}

// Runs a handler that answers when it returns.
template <class Run>
CommandResult guarded(std::string_view command, Run&& run) {
  try {
    return run();
  } catch (const std::exception& e) {
    return internal_failure(command, e.what());
  } catch (...) {
    return internal_failure(command, "unknown exception");
  }
}

asio::awaitable<void> run_task(TaskHandler handler, Call call,
                               std::shared_ptr<shell::Responder> responder) {
  const std::string command = call.command();
  CommandResult result = os::Error::internal("");
  try {
    result = co_await handler(std::move(call));
  } catch (const std::exception& e) {
    result = internal_failure(command, e.what());
  } catch (...) {
    result = internal_failure(command, "unknown exception");
  }
  answer(*responder, std::move(result));
}

int require_command(std::string_view name, RunKind run) {
  const int index = find_command(name);
  if (index < 0 || kCommands[static_cast<size_t>(index)].run != run) {
    fmt::print(stderr, "command {} registered with the wrong name or run kind\n", name);
    std::abort();
  }
  return index;
}

}  // namespace

std::span<const CommandInfo, kCommandCount> command_table() { return kCommands; }

int find_command(std::string_view name) {
  for (size_t i = 0; i < kCommands.size(); ++i) {
    const std::string_view known = kCommands[i].name;
    if (known.size() == name.size() && known == name) return static_cast<int>(i);
  }
  return -1;
}

os::Result<shell::Channel> Call::channel(std::string_view key) const {
  auto id = args::parse_channel_id(invocation_.command, key, invocation_.body);
  if (!id.has_value()) return id.error();
  return shell::Channel(*id, invocation_.channels);
}

os::Error Call::state_not_managed() const {
  return os::Error::internal(fmt::format(fmt::runtime(kStateNotManaged), invocation_.command));
}

Router::Router(std::shared_ptr<shell::StateRegistry> states,
               std::shared_ptr<shell::EventEmitter> events, asio::any_io_executor executor)
    : states_(std::move(states)), events_(std::move(events)), executor_(std::move(executor)) {}

void Router::add_inline(std::string_view name, InlineHandler handler) {
  slots_[static_cast<size_t>(require_command(name, RunKind::Inline))].inline_handler =
      std::move(handler);
}

void Router::add_task(std::string_view name, TaskHandler handler) {
  slots_[static_cast<size_t>(require_command(name, RunKind::Task))].task_handler =
      std::move(handler);
}

void Router::add_blocking_task(std::string_view name, BlockingTaskHandler handler,
                               shell::runtime::BlockingPool& threads) {
  Slot& slot = slots_[static_cast<size_t>(require_command(name, RunKind::Task))];
  slot.blocking_handler = std::move(handler);
  slot.threads = &threads;
}

bool Router::route(shell::Invocation&& invocation) {
  const int index = find_command(invocation.command);
  if (index < 0) return false;
  const Slot& slot = slots_[static_cast<size_t>(index)];
  if (!slot.inline_handler && !slot.task_handler && !slot.blocking_handler) return false;

  auto responder = invocation.responder;
  Call call(std::move(invocation), states_, events_);
  if (slot.inline_handler) {
    answer(*responder, guarded(call.command(), [&] { return slot.inline_handler(call); }));
    return true;
  }
  if (slot.blocking_handler) {
    slot.threads->submit([handler = slot.blocking_handler,
                          call = std::make_shared<Call>(std::move(call)),
                          responder = std::move(responder)] {
      answer(*responder, guarded(call->command(), [&] { return handler(*call); }));
    });
    return true;
  }
  asio::co_spawn(executor_, run_task(slot.task_handler, std::move(call), responder),
                 asio::detached);
  return true;
}

}  // namespace kestrovale::app
