// The one place that starts child processes. Every child gets the same hygiene: its own session
// and process group (so that a forced stop reaches its whole tree), the signal mask and
// dispositions reset, no descriptors beyond 0-2, standard input from /dev/null unless a pipe is
// asked for.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/result.h"
#include "os/unique_fd.h"

namespace kestrovale::os {

enum class StdinSource { Null, Pipe };

struct LaunchOptions {
  // argv[0] without a "/" is looked up in PATH.
  std::vector<std::string> argv = {};
  std::optional<std::filesystem::path> cwd = {};
  // Applied over the inherited (or, with clear_env, empty) environment; nullopt removes a name.
  std::vector<std::pair<std::string, std::optional<std::string>>> env = {};
  bool clear_env = false;
  StdinSource stdin_source = StdinSource::Null;
  // A captured stream arrives through a pipe; otherwise the child shares ours.
  bool capture_stdout = false;
  bool capture_stderr = false;
};

// A started child. Destroying a child that has not been waited for kills its process group and
// reaps it, so that no child outlives its owner and none is left a zombie.
class Child {
 public:
  Child(pid_t pid, UniqueFd stdin_pipe, UniqueFd stdout_pipe, UniqueFd stderr_pipe);
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The parent's ends of the pipes asked for; invalid otherwise.
  UniqueFd& stdin_pipe() { return stdin_; }
  UniqueFd& stdout_pipe() { return stdout_; }
  UniqueFd& stderr_pipe() { return stderr_; }

  // Sends `signal` to the child's whole process group.
  Result<void> signal_group(int signal);
  // Blocks until the child ends and answers its wait status. Not on an event-loop worker.
  Result<int> wait();

 private:
  void kill_and_reap();

  pid_t pid_ = -1;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

// Starts the program. Io with the system's text when it cannot be started (for example
// "No such file or directory (os error 2)" for a program that does not exist).
Result<Child> launch(const LaunchOptions& options);

}  // namespace kestrovale::os
