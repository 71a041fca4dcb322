#include "os/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "os/files.h"
#include "support/expected_support.h"
#include "support/poll_until.h"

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

// Each behaviour of a launch holds alike for a plain child and for one that ends with the program,
// which the exec guard stands for.
class LauncherModeTest : public ::testing::TestWithParam<bool> {
 protected:
  bool guarded() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Modes, LauncherModeTest, ::testing::Bool(),
                         [](const auto& mode) { return mode.param ? "Guarded" : "Plain"; });

TEST_P(LauncherModeTest, ChildGetsItsOwnSessionPipesEnvironmentAndNoStrayDescriptors) {
  UniqueFd stray(::dup(STDERR_FILENO));  // inheritable: no O_CLOEXEC
  ASSERT_TRUE(stray.valid());
  const std::string script =
      "read line; echo \"$line $GREETING\"; cut -d' ' -f5,6 /proc/$$/stat; "
      "test -e /proc/$$/fd/" +
      std::to_string(stray.get()) + " && echo leaked || echo closed; pwd";
  auto child = launch({.argv = {"sh", "-c", script},
                       .cwd = "/tmp",
                       .env = {{"GREETING", "world"}, {"HOME", std::nullopt}},
                       .stdin_source = StdinSource::Pipe,
                       .capture_stdout = true,
                       .kill_with_parent = guarded()});
  ASSERT_OK(child);
  const pid_t pid = child->pid();
  ASSERT_OK(write_all(child->stdin_pipe().get(), "hello\n"));
  child->stdin_pipe().reset();
  const std::string out = read_all(child->stdout_pipe().get());
  ASSERT_OK_AND_ASSIGN(int status, child->wait());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::istringstream lines(out);
  std::string greeting, group_and_session, descriptor, folder;
  std::getline(lines, greeting);
  std::getline(lines, group_and_session);
  std::getline(lines, descriptor);
  std::getline(lines, folder);
  EXPECT_EQ(greeting, "hello world");
  // The leader of a process group of its own, in a session of its own (led by the child, or by its
  // guard).
  std::istringstream ids(group_and_session);
  pid_t group = 0;
  pid_t session = 0;
  ids >> group >> session;
  EXPECT_EQ(group, pid);
  EXPECT_NE(session, ::getsid(0));
  if (!guarded()) {
    EXPECT_EQ(session, pid);
  }
  EXPECT_EQ(descriptor, "closed");
  EXPECT_EQ(folder, "/tmp");
}

TEST(LauncherTest, AProgramThatDoesNotExistFailsWithTheSystemText) {
  EXPECT_THAT(launch({.argv = {"/nonexistent/program"}}),
              ErrorIs(ErrorKind::NotFound, "No such file or directory (os error 2)"));
}

TEST(LauncherTest, AChildThatEndsWithTheProgramGetsItsArgumentsUnchangedAndNothingMore) {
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

  for (const char* missing : {"/nonexistent/program", "kestrovale-no-such-program"}) {
    EXPECT_THAT(launch({.argv = {missing}, .kill_with_parent = true}),
                ErrorIs(ErrorKind::NotFound, "No such file or directory (os error 2)"))
        << missing;
  }
}

// Polls `fd` until it reports its end or data, for at most 30 s: true at its end.
bool reaches_end(int fd) {
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, 30000) <= 0) return false;
  char byte = 0;
  return ::read(fd, &byte, 1) == 0;
}

TEST(LauncherTest, TheExecGuardHoldsNoPipeOfItsChild) {
  // The program closes its output and goes on running: the output ends all the same.
  auto child = launch({.argv = {"sh", "-c", "exec >&-; read line; exit 0"},
                       .stdin_source = StdinSource::Pipe,
                       .capture_stdout = true,
                       .kill_with_parent = true});
  ASSERT_OK(child);
  EXPECT_TRUE(reaches_end(child->stdout_pipe().get()));
  child->stdin_pipe().reset();
  ASSERT_OK_AND_ASSIGN(int status, child->wait());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The live processes of process group `group`, with their command names.
std::vector<std::pair<pid_t, std::string>> group_members(pid_t group) {
  std::vector<std::pair<pid_t, std::string>> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    pid_t process_group = 0;
    fields >> state >> parent >> process_group;
    if (process_group != group || state == "Z" || state == "X") continue;
    out.emplace_back(std::stoi(name), line.substr(open + 1, close - open - 1));
  }
  return out;
}

std::size_t count_named(const std::vector<std::pair<pid_t, std::string>>& members,
                        std::string_view name) {
  return static_cast<std::size_t>(
      std::count_if(members.begin(), members.end(),
                    [name](const auto& member) { return member.second == name; }));
}

TEST(LauncherTest, KillingTheProgramEndsTheWholeGroupOfAChildThatEndsWithIt) {
  // The holder starts the pipeline from a thread that has ended before it writes the group's id:
  // that end leaves the pipeline running.
  auto holder = launch({.argv = {KESTROVALE_LAUNCH_HOLDER, "/bin/sh", "-c", "sleep 60 | sleep 61"},
                        .capture_stdout = true});
  ASSERT_OK(holder);
  std::string line;
  char c = 0;
  while (::read(holder->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line.push_back(c);
  ASSERT_FALSE(line.empty()) << "the holder wrote no process group";
  const pid_t group = std::stoi(line);
  std::vector<std::pair<pid_t, std::string>> members;
  ASSERT_TRUE(kestrovale::testing::poll_until([&] {
    members = group_members(group);
    return count_named(members, "sleep") == 2;
  })) << "the pipeline did not start: "
      << members.size() << " processes in group " << group;

  ASSERT_OK(holder->signal_group(SIGKILL));
  ASSERT_OK_AND_ASSIGN(int status, holder->wait());
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_TRUE(kestrovale::testing::poll_until([&] {
    members = group_members(group);
    return members.empty();
  })) << members.size()
      << " processes of group " << group << " outlived the program, the first "
      << (members.empty() ? "" : members.front().second);
}

TEST_P(LauncherModeTest, DestroyingARunningChildKillsItsWholeGroup) {
  pid_t grandchild = 0;
  {
    auto child = launch({.argv = {"sh", "-c", "sleep 300 & echo $!; wait"},
                         .capture_stdout = true,
                         .kill_with_parent = guarded()});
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

TEST_P(LauncherModeTest, RunToEndReadsBothStreamsKeepingTheCapAndCountingTheRest) {
  auto child = launch({.argv = {"sh", "-c", "head -c 100000 /dev/zero | tr '\\0' a; echo oops >&2"},
                       .capture_stdout = true,
                       .capture_stderr = true,
                       .kill_with_parent = guarded(),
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

TEST_P(LauncherModeTest, TheWaitStatusIsTheProgramsOwn) {
  struct Case {
    const char* script;
    bool exited;
    int code_or_signal;
  };
  for (const Case& c :
       {Case{"exit 0", true, 0}, Case{"exit 4", true, 4}, Case{"kill -TERM $$", false, SIGTERM},
        Case{"kill -INT $$", false, SIGINT}, Case{"kill -KILL $$", false, SIGKILL}}) {
    SCOPED_TRACE(c.script);
    auto child = launch({.argv = {"/bin/sh", "-c", c.script}, .kill_with_parent = guarded()});
    ASSERT_OK(child);
    ASSERT_OK_AND_ASSIGN(RunOutcome outcome, child->run_to_end());
    if (c.exited) {
      EXPECT_TRUE(WIFEXITED(outcome.wait_status)) << outcome.wait_status;
      EXPECT_EQ(WEXITSTATUS(outcome.wait_status), c.code_or_signal);
    } else {
      EXPECT_TRUE(WIFSIGNALED(outcome.wait_status)) << outcome.wait_status;
      EXPECT_EQ(WTERMSIG(outcome.wait_status), c.code_or_signal);
    }
  }
}

TEST_P(LauncherModeTest, RunToEndStopsTheWholeGroupAtTheDeadline) {
  // With an hour of drain grace, any survivor holding the pipes would hold the run too.
  auto child = launch({.argv = {"sh", "-c", "sleep 30 & echo $!; sleep 30 | cat"},
                       .capture_stdout = true,
                       .capture_stderr = true,
                       .kill_with_parent = guarded(),
                       .deadline = Clock::now() + std::chrono::seconds(1),
                       .drain_grace = std::chrono::hours(1)});
  ASSERT_OK(child);
  ASSERT_OK_AND_ASSIGN(RunOutcome outcome, child->run_to_end());
  EXPECT_TRUE(outcome.timed_out);
  EXPECT_FALSE(outcome.stop_requested);
  EXPECT_TRUE(WIFSIGNALED(outcome.wait_status) && WTERMSIG(outcome.wait_status) == SIGKILL);
  EXPECT_TRUE(wait_until_gone(std::stoi(outcome.out.bytes)));
}

TEST_P(LauncherModeTest, AStopperEndsTheRunFromAnotherThreadAndEscalatesAfterTheKillGrace) {
  auto child = launch({.argv = {"sh", "-c", "trap '' TERM; sleep 30 & echo $!; wait"},
                       .capture_stdout = true,
                       .kill_with_parent = guarded(),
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

TEST_P(LauncherModeTest, RunToEndDoesNotWaitForABackgroundJobThatKeepsThePipesOpen) {
  auto child = launch({.argv = {"sh", "-c", "sleep 30 & echo $!; exit 4"},
                       .capture_stdout = true,
                       .kill_with_parent = guarded(),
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
