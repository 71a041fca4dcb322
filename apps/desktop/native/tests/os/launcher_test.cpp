#include "os/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "os/files.h"
#include "support/expected_support.h"

namespace kestrovale::os {
namespace {

using kestrovale::testing::ErrorIs;

std::string read_all(int fd) {
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

bool is_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state follows the parenthesised command name; a zombie is already dead.
  return line.substr(line.rfind(')') + 2, 1) == "Z";
}

TEST(LauncherTest, ChildGetsItsOwnSessionPipesEnvironmentAndNoStrayDescriptors) {
  UniqueFd stray(::dup(STDERR_FILENO));  // inheritable: no O_CLOEXEC
  ASSERT_TRUE(stray.valid());
  const std::string script =
      "read line; echo \"$line $GREETING\"; cut -d' ' -f6 /proc/$$/stat; "
      "test -e /proc/$$/fd/" +
      std::to_string(stray.get()) + " && echo leaked || echo closed; pwd";
  auto child = launch({.argv = {"sh", "-c", script},
                       .cwd = "/tmp",
                       .env = {{"GREETING", "world"}, {"HOME", std::nullopt}},
                       .stdin_source = StdinSource::Pipe,
                       .capture_stdout = true});
  ASSERT_OK(child);
  const pid_t pid = child->pid();
  ASSERT_OK(write_all(child->stdin_pipe().get(), "hello\n"));
  child->stdin_pipe().reset();
  const std::string out = read_all(child->stdout_pipe().get());
  ASSERT_OK_AND_ASSIGN(int status, child->wait());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::istringstream lines(out);
  std::string greeting, session, descriptor, folder;
  std::getline(lines, greeting);
  std::getline(lines, session);
  std::getline(lines, descriptor);
  std::getline(lines, folder);
  EXPECT_EQ(greeting, "hello world");
  EXPECT_EQ(session, std::to_string(pid));  // a session leader of its own
  EXPECT_EQ(descriptor, "closed");
  EXPECT_EQ(folder, "/tmp");
}

TEST(LauncherTest, AProgramThatDoesNotExistFailsWithTheSystemText) {
  EXPECT_THAT(launch({.argv = {"/nonexistent/program"}}),
              ErrorIs(ErrorKind::NotFound, "No such file or directory (os error 2)"));
}

TEST(LauncherTest, AChildThatDiesWithItsParentGetsItsArgumentsUnchangedAndNothingMore) {
  auto child =
      launch({.argv = {"/bin/sh", "-c",
                       "echo \"$0 $1\"; test -e /proc/$$/fd/3 && echo leaked || echo closed",
                       "name", "one"},
              .capture_stdout = true,
              .kill_with_parent = true});
  ASSERT_OK(child);
  const std::string out = read_all(child->stdout_pipe().get());
  ASSERT_OK_AND_ASSIGN(int status, child->wait());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(out, "name one\nclosed\n");

  EXPECT_THAT(launch({.argv = {"/nonexistent/program"}, .kill_with_parent = true}),
              ErrorIs(ErrorKind::NotFound, "No such file or directory (os error 2)"));
  EXPECT_THAT(
      launch({.argv = {"sh"}, .kill_with_parent = true}),
      ErrorIs(ErrorKind::Invalid, "a program that ends with its parent must be named by its path"));
}

TEST(LauncherTest, AChildThatDiesWithItsParentIsKilledWhenTheLaunchingThreadEnds) {
  std::optional<Child> child;
  std::thread([&child] {
    auto launched = launch({.argv = {"/bin/sh", "-c", "exec sleep 300"}, .kill_with_parent = true});
    if (launched.has_value()) child.emplace(std::move(launched).value());
  }).join();
  ASSERT_TRUE(child.has_value());
  ASSERT_OK_AND_ASSIGN(int status, child->wait());
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST(LauncherTest, DestroyingARunningChildKillsItsWholeGroup) {
  pid_t grandchild = 0;
  {
    auto child =
        launch({.argv = {"sh", "-c", "sleep 300 & echo $!; wait"}, .capture_stdout = true});
    ASSERT_OK(child);
    std::string line;
    char c;
    while (::read(child->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    grandchild = std::stoi(line);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!is_gone(grandchild) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(is_gone(grandchild)) << "process " << grandchild << " outlived its group";
}

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

bool wait_until_gone(pid_t pid) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!is_gone(pid) && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(20));
  return is_gone(pid);
}

// Asks the run's child to stop once `marker` has appeared on its standard output.
struct StopOnMarker {
  std::shared_ptr<ChildStopper> stopper;
  std::string marker;
  std::string seen = {};
  std::optional<Result<void>> stopped = {};
  void operator()(OutputStream, std::string_view bytes) {
    seen.append(bytes);
    if (!stopped.has_value() && seen.find(marker) != std::string::npos) stopped = stopper->stop();
  }
};

TEST(LauncherTest, RunToEndReadsBothStreamsKeepingTheCapAndCountingTheRest) {
  auto child = launch({.argv = {"sh", "-c", "head -c 100000 /dev/zero | tr '\\0' a; echo oops >&2"},
                       .capture_stdout = true,
                       .capture_stderr = true,
                       .output_cap = 65536});
  ASSERT_OK(child);
  std::size_t streamed = 0;
  ASSERT_OK_AND_ASSIGN(RunOutcome outcome,
                       child->run_to_end([&streamed](OutputStream stream, std::string_view bytes) {
                         if (stream == OutputStream::Stdout) streamed += bytes.size();
                       }));
  EXPECT_EQ(streamed, 100000u);  // the sink sees everything, the capture keeps the cap
  EXPECT_EQ(outcome.out.bytes, std::string(65536, 'a'));
  EXPECT_EQ(outcome.out.dropped, 100000u - 65536u);
  EXPECT_EQ(outcome.err.bytes, "oops\n");
  EXPECT_EQ(outcome.err.dropped, 0u);
  EXPECT_TRUE(WIFEXITED(outcome.wait_status) && WEXITSTATUS(outcome.wait_status) == 0);
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_FALSE(outcome.stop_requested);
}

TEST(LauncherTest, RunToEndStopsTheWholeGroupAtTheDeadline) {
  // With an hour of drain grace, any survivor holding the pipes would hold the run too.
  auto child = launch({.argv = {"sh", "-c", "sleep 30 & echo $!; sleep 30 | cat"},
                       .capture_stdout = true,
                       .capture_stderr = true,
                       .deadline = Clock::now() + std::chrono::seconds(1),
                       .drain_grace = std::chrono::hours(1)});
  ASSERT_OK(child);
  ASSERT_OK_AND_ASSIGN(RunOutcome outcome, child->run_to_end());
  EXPECT_TRUE(outcome.timed_out);
  EXPECT_FALSE(outcome.stop_requested);
  EXPECT_TRUE(WIFSIGNALED(outcome.wait_status) && WTERMSIG(outcome.wait_status) == SIGKILL);
  EXPECT_TRUE(wait_until_gone(std::stoi(outcome.out.bytes)));
}

TEST(LauncherTest, AStopperEndsTheRunFromAnotherThreadAndEscalatesAfterTheKillGrace) {
  auto child = launch({.argv = {"sh", "-c", "trap '' TERM; sleep 30 & echo $!; wait"},
                       .capture_stdout = true,
                       .kill_grace = milliseconds(50)});
  ASSERT_OK(child);
  StopOnMarker stop{child->stopper(), "\n"};
  ASSERT_OK_AND_ASSIGN(
      RunOutcome outcome,
      child->run_to_end([&stop](OutputStream s, std::string_view b) { stop(s, b); }));
  ASSERT_TRUE(stop.stopped.has_value());
  EXPECT_OK(*stop.stopped);
  EXPECT_TRUE(outcome.stop_requested);
  EXPECT_FALSE(outcome.timed_out);
  // The shell ignores SIGTERM, so only the SIGKILL after the grace ends it.
  EXPECT_TRUE(WIFSIGNALED(outcome.wait_status) && WTERMSIG(outcome.wait_status) == SIGKILL);
  const pid_t sleeper = std::stoi(stop.seen);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!is_gone(sleeper) && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_TRUE(is_gone(sleeper));
  EXPECT_OK(child->stopper()->stop());  // an ended child counts as stopped
}

TEST(LauncherTest, RunToEndDoesNotWaitForABackgroundJobThatKeepsThePipesOpen) {
  auto child = launch({.argv = {"sh", "-c", "sleep 30 & echo $!; exit 4"},
                       .capture_stdout = true,
                       .drain_grace = milliseconds(50)});
  ASSERT_OK(child);
  ASSERT_OK_AND_ASSIGN(RunOutcome outcome, child->run_to_end());
  EXPECT_TRUE(WIFEXITED(outcome.wait_status) && WEXITSTATUS(outcome.wait_status) == 4);
  const pid_t sleeper = std::stoi(outcome.out.bytes);
  EXPECT_FALSE(is_gone(sleeper));  // left running, as asked
  ::kill(sleeper, SIGKILL);
}

}  // namespace
}  // namespace kestrovale::os
