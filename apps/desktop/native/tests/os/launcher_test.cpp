#include "os/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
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

}  // namespace
}  // namespace kestrovale::os
