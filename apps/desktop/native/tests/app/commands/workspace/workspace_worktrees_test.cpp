/*
 * Runs the workspace_create_worktree and workspace_remove_worktree commands against real git
 * repositories in a sandbox and checks three things: the JSON answer, what git itself lists
 * afterwards, and the exact git command lines that were run. The fixture builds a repository with
 * one commit, and each test then goes through the router-style call() helper. new_git_calls()
 * hands back the command lines recorded since it was last asked, so where a test calls it decides
 * which commands an expectation covers. Refusals are compared by their text, which comes either
 * from argument checks or from git.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/expected_support.h"
#include "workspace_git_fixture.h"

namespace kestrovale::app::commands::workspace {
namespace {

namespace fs = std::filesystem;
using ::kestrovale::testing::ErrorText;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using json = nlohmann::ordered_json;
using Argv = std::vector<std::string>;

class WorktreesTest : public WorkspaceGitTest {
 protected:
  // The commit has to exist before any test runs, because the default base is HEAD and git cannot
  // add a worktree from a HEAD that names no commit.
  WorktreesTest() {
    sandbox_.git({"init", "-q"}, app_);
    sandbox_.write(app_ / "a.txt", "one\n");
    commit("first", app_);
  }

  // The answer is compared as dumped text, so the key order here is part of the expectation.
  // Removal answers use the same shape with an empty branch and base.
  json result(const fs::path& path, const std::string& branch, const std::string& base) {
    return json{{"path", path.string()}, {"branchName", branch}, {"baseRef", base}};
  }

  std::string worktree_list() { return sandbox_.git({"worktree", "list", "--porcelain"}, app_); }
};

TEST_F(WorktreesTest, CreateAddsTheDerivedWorktreeOnceAndAnswersInKeyOrder) {
  // The slash in "feature/x" becomes "-" and the repository folder's name goes in front, giving
  // "app-feature-x" in a folder beside the repository.
  const fs::path target = p_ / ".kestrovale-worktrees/app-feature-x";
  ASSERT_OK_AND_ASSIGN(
      json created, call("workspace_create_worktree", link_app_, {{"branchName", " feature/x "}}));
  EXPECT_EQ(created.dump(), result(target, "feature/x", "HEAD").dump());
  // The new worktree starts at the same commit as the main one because its base was HEAD.
  EXPECT_THAT(worktree_list(), HasSubstr("worktree " + target.string() + "\nHEAD " + head(app_) +
                                         "\nbranch refs/heads/feature/x\n"));
  // Though the command was given link_app_, git is run on app_, and the spaces around the branch
  // name are gone before it reaches git.
  EXPECT_EQ(new_git_calls(),
            std::vector<Argv>({{"-C", app_.string(), "rev-parse", "--show-toplevel"},
                               {"-C", app_.string(), "worktree", "add", "-B", "feature/x",
                                target.string(), "HEAD"}}));

  // Found again, blank path or none: checked, not added.
  for (const json& args :
       {json{{"branchName", "feature/x"}}, json{{"branchName", "feature/x"}, {"path", "   "}}}) {
    // The target folder now exists, so the second git call asks for the work tree there instead of
    // running "worktree add".
    ASSERT_OK_AND_ASSIGN(json again, call("workspace_create_worktree", link_app_, args));
    EXPECT_EQ(again.dump(), created.dump());
    EXPECT_EQ(new_git_calls(),
              std::vector<Argv>({{"-C", app_.string(), "rev-parse", "--show-toplevel"},
                                 {"-C", target.string(), "rev-parse", "--show-toplevel"}}));
  }

  // One "-" for each character outside ASCII letters and digits, however many bytes it takes.
  ASSERT_OK_AND_ASSIGN(json accented,
                       call("workspace_create_worktree", app_, {{"branchName", "caf\xc3\xa9-1"}}));
  // The accented letter is two bytes but yields one "-", and the hyphen before the 1 yields the
  // other: "caf--1", not "caf---1".
  EXPECT_EQ(accented["path"], (p_ / ".kestrovale-worktrees/app-caf--1").string());
  EXPECT_TRUE(fs::is_directory(p_ / ".kestrovale-worktrees/app-caf--1"));
}

TEST_F(WorktreesTest, ChecksTheWorkspaceThenTheBranchThenTheBase) {
  const fs::path plain = sandbox_.base() / "plain";
  fs::create_directories(plain);
  // The branch "-f" would be refused too, so getting git's message shows that the workspace is
  // checked first.
  auto outside = call("workspace_create_worktree", plain, {{"branchName", "-f"}});
  ASSERT_FALSE(outside.has_value());
  EXPECT_THAT(outside.error().text, StartsWith("fatal: not a git repository"));
  EXPECT_THAT(
      call("workspace_remove_worktree", sandbox_.base() / "missing", {{"path", "x"}}),
      ErrorText("Workspace path is not accessible: No such file or directory (os error 2)"));

  // The second row has both a bad branch and a blank base, and the branch error wins. Blank values
  // count as missing, while a key that is absent altogether fails earlier, with the argument text.
  const std::pair<json, std::string> refused[] = {
      {{{"branchName", "   "}}, "branchName is required"},
      {{{"branchName", "-f"}, {"baseRef", "   "}}, "branchName is not a safe git ref"},
      {{{"branchName", "a..b"}}, "branchName is not a safe git ref"},
      {{{"branchName", "x"}, {"baseRef", "   "}}, "baseRef is required"},
      {{{"branchName", "x"}, {"baseRef", "topic/"}}, "baseRef is not a safe git ref"},
      {{{"branchName", "x"}, {"baseRef", "a\nb"}}, "baseRef is not a safe git ref"},
      {{{"baseRef", "main"}},
       "invalid args `args` for command `workspace_create_worktree`: missing field `branchName`"},
  };
  for (const auto& [args, want] : refused) {
    SCOPED_TRACE(args.dump());
    EXPECT_THAT(call("workspace_create_worktree", app_, args), ErrorText(want));
  }
  // Each command line starts with "-C" and a folder, so index 2 is the git subcommand. None of the
  // refusals got as far as "worktree add".
  for (const Argv& argv : new_git_calls()) EXPECT_EQ(argv[2], "rev-parse");

  ASSERT_OK_AND_ASSIGN(json based, call("workspace_create_worktree", app_,
                                        {{"branchName", "x"}, {"baseRef", " main "}}));
  EXPECT_EQ(based["baseRef"], "main");
  EXPECT_EQ(new_git_calls().back(), Argv({"-C", app_.string(), "worktree", "add", "-B", "x",
                                          (p_ / ".kestrovale-worktrees/app-x").string(), "main"}));
}

TEST_F(WorktreesTest, RelativePathsAreTakenInTheRepositoryFolder) {
  ASSERT_OK_AND_ASSIGN(json dashed, call("workspace_create_worktree", link_app_,
                                         {{"branchName", "opt"}, {"path", "--force"}}));
  // The relative path is joined to the repository folder, so git receives an absolute path and
  // cannot read "--force" as an option.
  EXPECT_EQ(dashed.dump(), result(app_ / "--force", "opt", "HEAD").dump());
  EXPECT_THAT(worktree_list(), HasSubstr("worktree " + (app_ / "--force").string() + "\n"));

  ASSERT_OK_AND_ASSIGN(json side, call("workspace_create_worktree", link_app_,
                                       {{"branchName", "side"}, {"path", "../side"}}));
  // The answer keeps the ".." as joined, while git lists the resolved folder, so the two texts
  // differ for the same place.
  EXPECT_EQ(side["path"], (app_ / "../side").string());
  EXPECT_THAT(worktree_list(), HasSubstr("worktree " + (p_ / "side").string() + "\n"));

  // An existing folder is taken as it stands, so it has to lie in a work tree.
  fs::create_directories(sandbox_.base() / "plain");
  auto plain = call("workspace_create_worktree", app_,
                    {{"branchName", "plain"}, {"path", (sandbox_.base() / "plain").string()}});
  ASSERT_FALSE(plain.has_value());
  EXPECT_THAT(plain.error().text, StartsWith("fatal: not a git repository"));

  ASSERT_OK_AND_ASSIGN(json removed,
                       call("workspace_remove_worktree", link_app_, {{"path", "--force"}}));
  EXPECT_EQ(removed.dump(), result(app_ / "--force", "", "").dump());
  EXPECT_FALSE(fs::exists(app_ / "--force"));
  // The path is handed back just as the create command answered it, with its "..", and removal
  // still finds the worktree.
  ASSERT_OK(call("workspace_remove_worktree", app_, {{"path", side["path"]}}));
  EXPECT_FALSE(fs::exists(p_ / "side"));
  EXPECT_THAT(worktree_list(), ::testing::Not(HasSubstr("side")));

  // A folder that is gone already: nothing for git to do beyond the workspace check.
  new_git_calls();
  ASSERT_OK_AND_ASSIGN(json gone,
                       call("workspace_remove_worktree", app_, {{"path", "/nonexistent/wt"}}));
  EXPECT_EQ(gone.dump(), R"({"path":"/nonexistent/wt","branchName":"","baseRef":""})");
  // The earlier commands were drained just before this call, so the list holds the workspace check
  // alone, with no "worktree remove".
  EXPECT_EQ(new_git_calls(),
            std::vector<Argv>({{"-C", app_.string(), "rev-parse", "--show-toplevel"}}));
}

TEST_F(WorktreesTest, GitsRefusalIsTheFailure) {
  // The main work tree cannot be removed as a worktree.
  auto refused = call("workspace_remove_worktree", app_, {{"path", app_.string()}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().text, HasSubstr("is a main working tree"));
  // The committed file survives, so a refusal by git is not followed by deleting the folder some
  // other way.
  EXPECT_TRUE(fs::exists(app_ / "a.txt"));
}

}  // namespace
}  // namespace kestrovale::app::commands::workspace
