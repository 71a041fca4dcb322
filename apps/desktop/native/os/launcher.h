// The one place that starts child processes. Every child gets the same hygiene: its own session
// and process group (so that a forced stop reaches its whole tree), the signal mask and
// dispositions reset, no descriptors beyond 0-2, standard input from /dev/null unless a pipe is
// asked for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  // A stream that is not captured goes to /dev/null instead of being shared with ours.
  bool discard_output = false;
  // The child's whole process group is killed with SIGKILL when the program ends by any means,
  // SIGKILL of the program included (an orderly end stops children through their stops). The
  // child is started through the small exec guard installed beside the program
  // (kestrovale-exec-guard), which starts argv unchanged as the leader of a process group of its
  // own, stays as its parent, and kills that group once the program has died. To the rest of the
  // launcher the child is the same: pid() and the signals name the program and its group; the
  // pidfd and the wait status are the guard's, which ends as the program did once it has reaped
  // it. The child's session is the guard's. A program named without a path is looked up in our
  // PATH, as posix_spawnp does; a failure to start it still fails the launch with the system's
  // text.
  bool kill_with_parent = false;

  // The rest only matters to Child::run_to_end.
  // Bytes of each captured stream that are kept; later bytes are still read, and only counted.
  std::size_t output_cap = std::numeric_limits<std::size_t>::max();
  // When the child still runs at this instant, it is stopped by force.
  std::optional<std::chrono::steady_clock::time_point> deadline = {};
  // A forced stop sends SIGTERM to the process group and SIGKILL once this grace has passed;
  // zero sends SIGKILL at once.
  std::chrono::milliseconds kill_grace = std::chrono::milliseconds(0);
  // Once the program itself has ended, how long output that its descendants keep open is still
  // read. A background job left running on purpose must not hold the run's end.
  std::chrono::milliseconds drain_grace = std::chrono::milliseconds(500);
};

enum class OutputStream { Stdout, Stderr };

// Called on the thread of run_to_end with each piece read from a captured stream, in order; the
// two streams interleave as their data arrives.
using OutputSink = std::function<void(OutputStream, std::string_view)>;

struct CapturedOutput {
  std::string bytes;          // at most LaunchOptions::output_cap
  std::uint64_t dropped = 0;  // bytes read beyond the cap
};

struct RunOutcome {
  int wait_status = 0;  // as from waitpid
  CapturedOutput out;
  CapturedOutput err;
  // The run stopped the child by force at its deadline.
  bool timed_out = false;
  // The child was stopped through a ChildStopper (it may have ended on its own just before).
  bool stop_requested = false;
};

namespace detail {
struct ChildProcess;
struct RunLimits {
  std::size_t output_cap = std::numeric_limits<std::size_t>::max();
  std::optional<std::chrono::steady_clock::time_point> deadline = {};
  std::chrono::milliseconds drain_grace = {};
};
}  // namespace detail

// Lets any thread stop a running child by force while another drives it with run_to_end.
class ChildStopper {
 public:
  explicit ChildStopper(std::shared_ptr<detail::ChildProcess> process)
      : process_(std::move(process)) {}

  // Sends the forced stop to the child's process group (see LaunchOptions::kill_grace) and marks
  // the run as stopped on request. A child that has already ended counts as stopped. On failure
  // (the OS error of kill) the mark is not set.
  Result<void> stop();

 private:
  std::shared_ptr<detail::ChildProcess> process_;
};

// A started child. Destroying a child that has not been waited for kills its process group and
// reaps it, so that no child outlives its owner and none is left a zombie.
class Child {
 public:
  explicit Child(std::shared_ptr<detail::ChildProcess> process);
  ~Child();
  Child(Child&& other) noexcept = default;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The child's process id, which is also the id of its process group (for a child that ends with
  // the program, the program's, not its guard's); -1 once the child has been waited for.
  pid_t pid() const;
  // The child's pidfd: readable once the child has ended, also while another thread holds the
  // child. Valid for the life of this object.
  int pidfd() const { return pidfd_.get(); }
  // The parent's ends of the pipes asked for; invalid otherwise.
  UniqueFd& stdin_pipe() { return stdin_; }
  UniqueFd& stdout_pipe() { return stdout_; }
  UniqueFd& stderr_pipe() { return stderr_; }

  std::shared_ptr<ChildStopper> stopper() const;

  // Sends `signal` to the child's whole process group.
  Result<void> signal_group(int signal);
  // Blocks until the child ends and answers its wait status. Not on an event-loop worker.
  Result<int> wait();
  // Reaps the child if it has ended, without blocking: its wait status then, nullopt while it
  // still runs. Invalid once the child has been waited for.
  Result<std::optional<int>> try_wait();

  // Reads the captured pipes to their end while waiting for the child, through its pidfd, in one
  // poll loop on the calling thread: neither pipe can fill up and block the child. Applies the
  // launch's output cap, deadline, kill grace and drain grace. Blocks until the child has ended
  // and its output is read (or the drain grace has passed); not on an event-loop worker. Fails
  // only when waiting itself fails.
  Result<RunOutcome> run_to_end(const OutputSink& sink = {});

 private:
  friend Result<Child> launch(const LaunchOptions& options);
  void kill_and_reap();

  std::shared_ptr<detail::ChildProcess> process_;
  UniqueFd pidfd_;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  detail::RunLimits limits_;
};

// Starts the program. Io with the system's text when it cannot be started (for example
// "No such file or directory (os error 2)" for a program that does not exist). With
// kill_with_parent, also Io naming the exec guard when the guard itself cannot be started.
Result<Child> launch(const LaunchOptions& options);

}  // namespace kestrovale::os
