// A fresh folder for tests that run the real git, and git's environment made reproducible: HOME
// inside the folder, no system configuration, "main" as the first branch, fixed names and dates,
// and no repository above the folder. The variables are set for the whole test process, so that
// the git children of the code under test see them too.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "os/launcher.h"
#include "support/temp_dir.h"

namespace kestrovale::testing {

class GitSandbox {
 public:
  GitSandbox() : base_(std::filesystem::canonical(dir_.path())), real_git_(find_real_git()) {
    std::filesystem::create_directories(base_ / "home");
    std::ofstream(base_ / "home/.gitconfig") << "[init]\n\tdefaultBranch = main\n";
    const std::pair<const char*, std::string> variables[] = {
        {"HOME", (base_ / "home").string()},
        {"XDG_CONFIG_HOME", (base_ / "home/.config").string()},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_CEILING_DIRECTORIES", base_.string()},
        {"GIT_AUTHOR_NAME", "Test Author"},
        {"GIT_AUTHOR_EMAIL", "author@example.com"},
        {"GIT_AUTHOR_DATE", "2020-01-01T00:00:00+00:00"},
        {"GIT_COMMITTER_NAME", "Test Committer"},
        {"GIT_COMMITTER_EMAIL", "committer@example.com"},
        {"GIT_COMMITTER_DATE", "2020-01-01T00:00:00+00:00"},
    };
    for (const auto& [name, value] : variables) ::setenv(name, value.c_str(), 1);
  }

  // The canonical sandbox folder.
  const std::filesystem::path& base() const { return base_; }
  // The git found on PATH when the sandbox was made, before a test could put a stand-in first.
  const std::filesystem::path& real_git() const { return real_git_; }

  // Runs the real git in `folder` and answers how it ended.
  os::RunOutcome run_git(std::vector<std::string> args, const std::filesystem::path& folder) const {
    args.insert(args.begin(), real_git_.string());
    auto child =
        os::launch({.argv = args, .cwd = folder, .capture_stdout = true, .capture_stderr = true});
    EXPECT_TRUE(child.has_value());
    if (!child.has_value()) return {};
    auto outcome = child->run_to_end();
    EXPECT_TRUE(outcome.has_value());
    return outcome.has_value() ? std::move(outcome).value() : os::RunOutcome{};
  }

  // Runs the real git in `folder`; it must succeed. Answers its standard output.
  std::string git(std::vector<std::string> args, const std::filesystem::path& folder) const {
    const std::string command = args.empty() ? "" : args.front();
    const os::RunOutcome outcome = run_git(std::move(args), folder);
    EXPECT_TRUE(WIFEXITED(outcome.wait_status) && WEXITSTATUS(outcome.wait_status) == 0)
        << "git " << command << ": " << outcome.err.bytes;
    return outcome.out.bytes;
  }

  // Writes `content` to `path`, making its folders.
  static void write(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

 private:
  static std::filesystem::path find_real_git() {
    const char* path = ::getenv("PATH");
    std::istringstream folders(path == nullptr ? "" : path);
    for (std::string folder; std::getline(folders, folder, ':');) {
      const std::filesystem::path candidate = std::filesystem::path(folder) / "git";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    ADD_FAILURE() << "git is not on PATH";
    return "git";
  }

  TempDir dir_;
  std::filesystem::path base_;
  std::filesystem::path real_git_;
};

}  // namespace kestrovale::testing
