// The command router: the program's 66 command names, each either answered inline on the calling
// thread or started as a task (on the run time, or on a blocking pool for a task that blocks). A
// name is routed only once its family has registered a handler; any other name is left to the
// shell, which answers "Command NAME not found".
#pragma once

#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "os/result.h"
#include "shell/events.h"
#include "shell/invocation.h"
#include "shell/runtime/blocking_pool.h"
#include "shell/state_registry.h"
#include "src/args.h"

namespace kestrovale::app {

using CommandResult = os::Result<nlohmann::ordered_json>;

// One call as a handler sees it: reads its values in order, each failing with the exact argument
// failure text.
class Call {
 public:
  Call(shell::Invocation invocation, std::shared_ptr<shell::StateRegistry> states,
       std::shared_ptr<shell::EventEmitter> events)
      : invocation_(std::move(invocation)),
        states_(std::move(states)),
        events_(std::move(events)) {}

  const std::string& command() const { return invocation_.command; }
  const std::string& window_label() const { return invocation_.window_label; }
  shell::EventEmitter& events() const { return *events_; }
  // For tasks that outlive the call and keep sending events.
  std::shared_ptr<shell::EventEmitter> shared_events() const { return events_; }

  template <class T>
  os::Result<T> arg(std::string_view key) const {
    return args::read_key<T>(invocation_.command, key, invocation_.body);
  }

  // A channel argument, sent by the page as "__CHANNEL__:N".
  os::Result<shell::Channel> channel(std::string_view key) const;

  // The managed state record of type T (the handler's parameter "state").
  template <class T>
  os::Result<std::shared_ptr<T>> state() const {
    if (auto value = states_->get<T>()) return value;
    return state_not_managed();
  }

 private:
  friend class Router;
  os::Error state_not_managed() const;

  shell::Invocation invocation_;
  std::shared_ptr<shell::StateRegistry> states_;
  std::shared_ptr<shell::EventEmitter> events_;
};

using InlineHandler = std::function<CommandResult(const Call&)>;
using TaskHandler = std::function<boost::asio::awaitable<CommandResult>(Call)>;
using BlockingTaskHandler = std::function<CommandResult(const Call&)>;

enum class RunKind { Inline, Task };

struct CommandInfo {
  std::string_view name;
  RunKind run;
};

inline constexpr std::size_t kCommandCount = 66;

// The program's command names and how each runs.
std::span<const CommandInfo, kCommandCount> command_table();

class Router {
 public:
  Router(std::shared_ptr<shell::StateRegistry> states, std::shared_ptr<shell::EventEmitter> events,
         boost::asio::any_io_executor executor);

  // Registration, at start-up only. The name must be in the table with the matching run kind;
  // anything else is a programming error and aborts.
  void add_inline(std::string_view name, InlineHandler handler);
  void add_task(std::string_view name, TaskHandler handler);
  // A task that blocks for as long as it works runs on a thread of `threads` from its start and
  // answers from there: a coroutine on the run time would only hand it over to such a thread and
  // take its answer back, two more thread wake-ups on the way of every call.
  void add_blocking_task(std::string_view name, BlockingTaskHandler handler,
                         shell::runtime::BlockingPool& threads);

  // The shell's invoke handler: false when the name has no handler. Inline commands are answered
  // before this returns; tasks are spawned and answer later. Never blocks.
  bool route(shell::Invocation&& invocation);

 private:
  struct Slot {
    InlineHandler inline_handler;
    TaskHandler task_handler;
    BlockingTaskHandler blocking_handler;
    shell::runtime::BlockingPool* threads = nullptr;
  };

  std::shared_ptr<shell::StateRegistry> states_;
  std::shared_ptr<shell::EventEmitter> events_;
  boost::asio::any_io_executor executor_;
  std::array<Slot, kCommandCount> slots_;
};

// The index of `name` in command_table(), or -1. Whole-name, case-sensitive byte comparison.
int find_command(std::string_view name);

}  // namespace kestrovale::app
