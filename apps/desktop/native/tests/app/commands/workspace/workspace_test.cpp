/*
 * Tests the commands that open a workspace folder and clone a GitHub repository into one, along
 * with the two checks on the clone address and folder name. The commands run through a real
 * router, while the folder picker is replaced by an object that returns a prepared answer and
 * keeps what it was asked. A test sets the picker's answer before it makes the call, since the
 * picker replies as soon as it is opened. The clone tests run the real git with a private home
 * folder, whose configuration redirects the GitHub address to a local target.
 */
#include "src/commands/workspace/workspace.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <mutex>

#include "os/launcher.h"
#include "shell/dialogs.h"
#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "support/expected_support.h"
#include "support/route_call.h"
#include "support/temp_dir.h"
#include "support/test_gateway.h"

namespace kestrovale::app::commands::workspace {
namespace {

namespace fs = std::filesystem;
using kestrovale::testing::ErrorText;
using json = nlohmann::ordered_json;

// Stands in for the window shell's folder picker, which needs a display and a user: answers
// every open dialog with the folder set by the test (none: cancelled) and keeps the requests.
class AnsweringDialogs final : public shell::DialogService {
 public:
  // The answer stays in force for later dialogs until it is replaced, because open() copies it and
  // does not consume it. The second clone in the clone test depends on this.
  void answer_with(os::Result<std::vector<std::string>> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  // Returns a copy made under the lock, so the test can inspect it while the object remains free
  // for further dialogs.
  std::vector<shell::FileDialogRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Keeps the request and copies the answer under the lock, then calls back after releasing it.
  // The mutex is not recursive, so a callback that led back into this object while the lock was
  // held would deadlock.
  void open(shell::FileDialogRequest request, PathsDone done) override {
    os::Result<std::vector<std::string>> answer = std::vector<std::string>();
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(request));
      answer = answer_;
    }
    done(std::move(answer));
  }
  // Save and message dialogs reply at once with no path and with false, and leave no trace in
  // requests().
  void save(shell::FileDialogRequest, PathDone done) override { done(std::nullopt); }
  void message(shell::MessageRequest, AnswerDone done) override { done(false); }

 private:
  // Mutable so that the const requests() can lock it.
  mutable std::mutex mutex_;
  os::Result<std::vector<std::string>> answer_ = std::vector<std::string>();
  std::vector<shell::FileDialogRequest> requests_;
};

// The dialogs object is declared before the router and shared with the commands at registration.
// The test keeps its own pointer, so it can change the answer between calls.
class WorkspaceCommandsTest : public ::testing::Test {
 protected:
  WorkspaceCommandsTest() { register_workspace_commands(router_, dialogs_); }

  os::Result<json> call(std::string name, json payload) {
    testing::RoutedAnswer answer = testing::run_call(router_, std::move(name), std::move(payload));
    if (answer.ok) return std::move(answer.value);
    return os::Error::invalid(answer.value.get<std::string>());
  }

  std::shared_ptr<AnsweringDialogs> dialogs_ = std::make_shared<AnsweringDialogs>();
  Router router_{std::make_shared<shell::StateRegistry>(), nullptr,
                 shell::runtime::Runtime::shared().executor()};
};

TEST_F(WorkspaceCommandsTest, OpenAnswersThePickedFolderOrNullWhenCancelled) {
  // The picked path is passed on as text: this folder need not exist for the command to answer.
  // Comparing the dumped text also fixes the order of the keys.
  dialogs_->answer_with(std::vector<std::string>{"/home/u/projects/app"});
  ASSERT_OK_AND_ASSIGN(json opened, call("workspace_open", json::object()));
  EXPECT_EQ(opened.dump(), R"({"path":"/home/u/projects/app","name":"app"})");

  // The root folder has no last path component, so its name is empty, and that is still a
  // successful pick.
  dialogs_->answer_with(std::vector<std::string>{"/"});
  ASSERT_OK_AND_ASSIGN(json root, call("workspace_open", json::object()));
  EXPECT_EQ(root, json({{"path", "/"}, {"name", ""}}));

  // A cancelled dialog arrives as an empty list and becomes null, which is a success. The dialog
  // error after it is different and must reach the caller as a failure with its text unchanged.
  dialogs_->answer_with(std::vector<std::string>());
  ASSERT_OK_AND_ASSIGN(json cancelled, call("workspace_open", json::object()));
  EXPECT_EQ(cancelled, json(nullptr));

  dialogs_->answer_with(os::Error::internal("no display to show a dialog on"));
  EXPECT_THAT(call("workspace_open", json::object()), ErrorText("no display to show a dialog on"));

  // One folder, in the calling window, with the platform's title and starting folder.
  const auto requests = dialogs_->requests();
  // Four calls, four dialogs: the cancelled and the failed one were asked for as well.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_TRUE(requests[0].directory);
  EXPECT_FALSE(requests[0].multiple);
  EXPECT_EQ(requests[0].parent_label, "main");
  EXPECT_EQ(requests[0].title, "");
  EXPECT_FALSE(requests[0].default_path.has_value());
}

TEST(CloneUrlTest, RefusesUrlsThatAreNotOneGitHubRepository) {
  const std::string not_github =
      "Only HTTPS GitHub repository URLs from the connected user's GitHub account are allowed.";
  const std::string credentials = "GitHub clone URL must not embed credentials.";
  const std::string not_repo = "GitHub clone URL must target an owner/repo repository.";
  // An empty second field means the address is accepted. Surrounding whitespace is ignored, but
  // the scheme and host must match exactly, so capitals are refused, and "github.com.evil.example"
  // fails because the host has to end at the slash. An "@" after the host gets the credentials
  // message even where it looks like a branch, as in "o/r@main". What remains must be two parts
  // with no leading hyphen and no trailing slash.
  const std::pair<std::string, std::string> cases[] = {
      {"https://github.com/o/r", ""},
      {"  https://github.com/o/r.git\n", ""},
      {"https://github.com/o/r.git.git", ""},
      {"http://github.com/o/r", not_github},
      {"https://gitlab.com/o/r", not_github},
      {"https://GITHUB.COM/o/r", not_github},
      {"https://github.com.evil.example/o/r", not_github},
      {"https://github.com/user@x/repo", credentials},
      {"https://github.com/o/r@main", credentials},
      {"https://github.com/o/", not_repo},
      {"https://github.com/o/r/", not_repo},
      {"https://github.com/o", not_repo},
      {"https://github.com//r", not_repo},
      {"https://github.com/-o/r", not_repo},
      {"https://github.com/o/-r", not_repo},
      {"https://github.com/o/r/tree/main", not_repo},
  };
  for (const auto& [url, want] : cases) {
    SCOPED_TRACE(url);
    if (want.empty()) {
      EXPECT_OK(check_clone_url(url));
    } else {
      EXPECT_THAT(check_clone_url(url), ErrorText(want));
    }
  }
}

TEST(CloneFolderNameTest, KeepsLettersDigitsDotsHyphensAndUnderscores) {
  const std::string empty = "Repository name is empty.";
  const std::string unusable = "Repository name cannot be used as a folder name.";
  // Other characters become hyphens, then dots at the ends go, then hyphens at the ends. "My
  // Repo!" turns into "My-Repo-" and then "My-Repo". The order shows in "-.x.-": no dot is at an
  // end at first, so only the hyphens go and ".x." is left. A character of several bytes becomes
  // one hyphen, not one per byte. A blank name has its own message, different from a name of which
  // nothing usable is left.
  const std::pair<std::string, std::string> cases[] = {
      {"My Repo!", "My-Repo"},
      {"..hidden..", "hidden"},
      {"-.x.-", ".x."},
      {"caf\xc3\xa9_1", "caf-_1"},
      {"a\xf0\x9f\x98\x80z", "a-z"},
      {" web.app ", "web.app"},
      {"---", unusable},
      {".", unusable},
      {"-.-", unusable},
      {"   ", empty},
      {"", empty},
  };
  for (const auto& [name, want] : cases) {
    SCOPED_TRACE(name);
    auto folder = clone_folder_name(name);
    // The wanted text doubles as the selector: if it equals one of the two messages the case
    // expects a failure, otherwise it is the folder name.
    if (want == empty || want == unusable) {
      EXPECT_THAT(folder, ErrorText(want));
    } else {
      ASSERT_OK(folder);
      EXPECT_EQ(*folder, want);
    }
  }
}

TEST_F(WorkspaceCommandsTest, CloneRefusesBadArgumentsBeforeShowingThePicker) {
  EXPECT_THAT(call("workspace_clone_git_repo",
                   {{"args", {{"cloneUrl", "http://github.com/o/r"}, {"name", "r"}}}}),
              ErrorText("Only HTTPS GitHub repository URLs from the connected user's GitHub "
                        "account are allowed."));
  // Here "args" is a JSON array, not an object: its values are taken in the order cloneUrl, name.
  // That the name is what gets refused shows the address was read from the first place.
  EXPECT_THAT(call("workspace_clone_git_repo", {{"args", {"https://github.com/o/r", "???"}}}),
              ErrorText("Repository name cannot be used as a folder name."));
  EXPECT_THAT(
      call("workspace_clone_git_repo", {{"args", {{"cloneUrl", "https://github.com/o/r"}}}}),
      ErrorText("invalid args `args` for command `workspace_clone_git_repo`: missing field "
                "`name`"));
  // The user must not be asked for a folder when the call is bound to fail, so none of the three
  // calls may have opened a dialog.
  EXPECT_TRUE(dialogs_->requests().empty());
}

// Clones through git's own URL rewriting: the test's git configuration sends the GitHub address
// to a fixture repository (or the test gateway), so nothing leaves the machine.
class CloneTest : public WorkspaceCommandsTest {
 protected:
  // The path is canonical because the answers are compared with paths built from it, and the
  // temporary folder may itself be reached through a link.
  CloneTest() : base_(fs::canonical(dir_.path())) {
    fs::create_directories(base_ / "home");
    fs::create_directories(base_ / "parent");
    // The home and configuration folders point into the temporary folder and the system-wide file
    // is switched off, so the settings of the machine cannot influence git. The names and
    // addresses are needed because git refuses to commit without an identity.
    const std::pair<const char*, std::string> variables[] = {
        {"HOME", (base_ / "home").string()},
        {"XDG_CONFIG_HOME", (base_ / "home/.config").string()},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_AUTHOR_NAME", "Test Author"},
        {"GIT_AUTHOR_EMAIL", "author@example.com"},
        {"GIT_COMMITTER_NAME", "Test Committer"},
        {"GIT_COMMITTER_EMAIL", "committer@example.com"},
    };
    for (const auto& [name, value] : variables) ::setenv(name, value.c_str(), 1);
  }

  // Returns nothing because the fatal assertions need a void function; a failure leaves this
  // helper but not the test that called it. The error output of git is captured so that it can be
  // shown with the failure.
  void git(std::vector<std::string> args, const fs::path& folder) {
    args.insert(args.begin(), "git");
    auto child = os::launch({.argv = args, .cwd = folder, .capture_stderr = true});
    ASSERT_OK(child);
    auto outcome = child->run_to_end();
    ASSERT_OK(outcome);
    ASSERT_TRUE(WIFEXITED(outcome->wait_status) && WEXITSTATUS(outcome->wait_status) == 0)
        << outcome->err.bytes;
  }

  // Replaces the whole configuration file, so one target is in force at a time. Git swaps the
  // matching start of an address for the target, so the command still sees and checks the GitHub
  // address while git contacts the local one.
  void rewrite_github_to(const std::string& target) {
    std::ofstream(base_ / "home/.gitconfig") << "[init]\n\tdefaultBranch = main\n[url \"" << target
                                             << "\"]\n\tinsteadOf = https://github.com/o/r\n";
  }

  testing::TempDir dir_;
  fs::path base_;
};

TEST_F(CloneTest, ClonesIntoTheNamedFolderOfThePickedParentAndRefusesAnExistingOne) {
  const fs::path fixture = base_ / "fixture";
  fs::create_directories(fixture);
  // Comes before the init below because the same file sets the first branch's name, which git
  // reads when it creates the repository.
  rewrite_github_to(fixture.string());
  git({"init", "-q"}, fixture);
  std::ofstream(fixture / "README.md") << "hello\n";
  git({"add", "README.md"}, fixture);
  git({"commit", "-q", "-m", "first"}, fixture);

  // A symbolic link on the way: the answer is the canonical path.
  fs::create_directory_symlink(base_ / "parent", base_ / "link");
  dialogs_->answer_with(std::vector<std::string>{(base_ / "link").string()});
  const json args = {{"args", {{"cloneUrl", "https://github.com/o/r"}, {"name", "My Repo!"}}}};
  ASSERT_OK_AND_ASSIGN(json cloned, call("workspace_clone_git_repo", args));
  // The name in the answer is that of the folder made, "My-Repo", not the one asked for.
  EXPECT_EQ(cloned, json({{"path", (base_ / "parent/My-Repo").string()}, {"name", "My-Repo"}}));
  EXPECT_TRUE(fs::exists(base_ / "parent/My-Repo/README.md"));

  // The picker still answers with the link, and this message shows the path as picked, whereas the
  // successful answer showed the canonical one.
  EXPECT_THAT(call("workspace_clone_git_repo", args),
              ErrorText("Destination already exists: " + (base_ / "link/My-Repo").string()));

  dialogs_->answer_with(std::vector<std::string>());
  ASSERT_OK_AND_ASSIGN(json cancelled, call("workspace_clone_git_repo", args));
  EXPECT_EQ(cancelled, json(nullptr));
}

TEST_F(CloneTest, FailsWithGitsWordsWhenTheServerAsksForCredentials) {
  testing::TestGateway gateway;
  // A 401 with a Basic challenge on the first request of the clone makes git look for a user name.
  gateway.queue_reply({{"path", "/o/r/info/refs"},
                       {"status", 401},
                       {"headers", {{"WWW-Authenticate", "Basic realm=\"git\""}}},
                       {"rawBody", ""}});
  rewrite_github_to(gateway.base_url() + "/o/r");
  // Would answer the prompt if the clone kept it.
  ::setenv("GIT_ASKPASS", "/bin/echo", 1);
  ::setenv("GITHUB_TOKEN", "secret-token", 1);
  dialogs_->answer_with(std::vector<std::string>{(base_ / "parent").string()});

  auto cloned = call("workspace_clone_git_repo",
                     {{"args", {{"cloneUrl", "https://github.com/o/r"}, {"name", "r"}}}});
  ASSERT_FALSE(cloned.has_value());
  // This is git's own wording for having no way to ask, so the text proves both that the prompt
  // was off and that git's error output reaches the caller.
  EXPECT_NE(cloned.error().text.find("could not read Username"), std::string::npos)
      << cloned.error().text;
  // A failed clone must leave no folder behind, or a retry would be refused because the
  // destination exists.
  EXPECT_FALSE(fs::exists(base_ / "parent/r"));
}

}  // namespace
}  // namespace kestrovale::app::commands::workspace
