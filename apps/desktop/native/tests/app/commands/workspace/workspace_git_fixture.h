// The worktree and checkpoint commands against a real repository "<p>/app", reached through the
// link "<base>/link" to "<p>" so that answers show the canonical folder. A recording stand-in for
// git comes first on PATH: it writes down the arguments and the variables of interest of every
// git child that the commands start, then runs the real git. The program's environment holds a
// repository host's tokens and askpass helpers, which no git child may see.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "os/result.h"
#include "shell/dialogs.h"
#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "src/commands/workspace/workspace.h"
#include "support/git_sandbox.h"
#include "support/route_call.h"

namespace kestrovale::app::commands::workspace {

class WorkspaceGitTest : public ::testing::Test {
 protected:
  using json = nlohmann::ordered_json;
  using Argv = std::vector<std::string>;

  WorkspaceGitTest()
      : p_(sandbox_.base() / "p"),
        app_(p_ / "app"),
        link_app_(sandbox_.base() / "link/app"),
        log_(sandbox_.base() / "git-calls.log") {
    std::filesystem::create_directories(app_);
    std::filesystem::create_directory_symlink(p_, sandbox_.base() / "link");
    install_recording_git();
    for (const char* name : {"GITHUB_TOKEN", "GH_TOKEN"}) ::setenv(name, "ghp_secret", 1);
    for (const char* name : {"GIT_ASKPASS", "SSH_ASKPASS"}) ::setenv(name, "/bin/echo", 1);
    register_workspace_commands(router_, nullptr);
  }

  ~WorkspaceGitTest() override {
    ::setenv("PATH", original_path_.c_str(), 1);
    for (const char* name : {"GITHUB_TOKEN", "GH_TOKEN", "GIT_ASKPASS", "SSH_ASKPASS"}) {
      ::unsetenv(name);
    }
  }

  // Every git child of the commands, whatever the test: none of the four variables, prompts off,
  // PATH as the program has it, and "-C" with a folder first.
  void TearDown() override {
    for (const Record& record : records()) {
      SCOPED_TRACE(::testing::PrintToString(record.argv));
      EXPECT_EQ(record.environment,
                Argv({"<unset>", "<unset>", "<unset>", "<unset>", "0", recorded_path_}));
      ASSERT_GE(record.argv.size(), 2u);
      EXPECT_EQ(record.argv[0], "-C");
    }
  }

  os::Result<json> call(std::string name, const std::filesystem::path& workspace, json args) {
    testing::RoutedAnswer answer =
        testing::run_call(router_, std::move(name),
                          json{{"workspace", workspace.string()}, {"args", std::move(args)}});
    if (answer.ok) return std::move(answer.value);
    return os::Error::invalid(answer.value.get<std::string>());
  }

  // The arguments of the git children started since the last call of this function.
  std::vector<Argv> new_git_calls() {
    const std::vector<Record> all = records();
    std::vector<Argv> fresh;
    for (std::size_t i = seen_; i < all.size(); ++i) fresh.push_back(all[i].argv);
    seen_ = all.size();
    return fresh;
  }

  // A commit of every change in `folder`; answers its id.
  std::string commit(const std::string& message, const std::filesystem::path& folder) {
    sandbox_.git({"add", "-A"}, folder);
    sandbox_.git({"commit", "-q", "-m", message}, folder);
    return head(folder);
  }

  std::string head(const std::filesystem::path& folder) {
    std::string id = sandbox_.git({"rev-parse", "HEAD"}, folder);
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
  }

  testing::GitSandbox sandbox_;
  std::filesystem::path p_;
  std::filesystem::path app_;       // canonical
  std::filesystem::path link_app_;  // the same folder through a link
  Router router_{std::make_shared<shell::StateRegistry>(), nullptr,
                 shell::runtime::Runtime::shared().executor()};

 private:
  struct Record {
    Argv argv;
    Argv environment;
  };

  static Argv split(const std::string& text, char separator) {
    Argv parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, start)) {
      parts.push_back(text.substr(start, at - start));
      start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
  }

  void install_recording_git() {
    const std::filesystem::path bin = sandbox_.base() / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "git")
        << "#!/bin/sh\n"
           "{\n"
           "  for a in \"$@\"; do printf '%s\\037' \"$a\"; done\n"
           "  printf '\\036%s\\037%s\\037%s\\037%s\\037%s\\037%s\\n' \"${GITHUB_TOKEN-<unset>}\" "
           "\"${GH_TOKEN-<unset>}\" \"${GIT_ASKPASS-<unset>}\" \"${SSH_ASKPASS-<unset>}\" "
           "\"${GIT_TERMINAL_PROMPT-<unset>}\" \"$PATH\"\n"
           "} >> '"
        << log_.string() << "'\nexec '" << sandbox_.real_git().string() << "' \"$@\"\n";
    ::chmod((bin / "git").c_str(), 0755);
    const char* path = ::getenv("PATH");
    original_path_ = path == nullptr ? "" : path;
    recorded_path_ = bin.string() + ":" + original_path_;
    ::setenv("PATH", recorded_path_.c_str(), 1);
  }

  std::vector<Record> records() const {
    std::vector<Record> all;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      const Argv halves = split(line, '\036');
      if (halves.size() != 2) {
        ADD_FAILURE() << "unreadable record: " << line;
        continue;
      }
      Argv argv = split(halves[0], '\037');
      argv.pop_back();  // after the last separator
      all.push_back({std::move(argv), split(halves[1], '\037')});
    }
    return all;
  }

  std::filesystem::path log_;
  std::string original_path_;
  std::string recorded_path_;
  std::size_t seen_ = 0;
};

}  // namespace kestrovale::app::commands::workspace
