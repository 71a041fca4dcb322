/*
 * Exercises the git tools on real repositories and compares their answers with fixed texts or with
 * what git itself reports. Two paths lead to a repository: the git helper launches the program
 * directly to prepare state and verify results, while run, result and error go through
 * dispatch_tool as a tool call does. The fixture's constructor sets the environment in the test
 * process, so it has to finish before anything launches git. A test starts with a plain folder and
 * makes its own repository when it needs one.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <string>

#include "os/launcher.h"
#include "src/commands/tools/tools_internal.h"
#include "support/expected_support.h"
#include "support/temp_dir.h"

namespace kestrovale::app::commands::tools {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr const char* kNotARepository =
    "Selected workspace is not a Git repository. Open a folder inside a Git repo or initialize "
    "this folder with git init.";

// A workspace that holds a real git repository with a bare "origin" beside it. git runs in an
// environment of its own: HOME in the temporary folder, no system configuration, fixed names and
// dates, and no repository above the temporary folder.
class GitToolsTest : public ::testing::Test {
 protected:
  // The path is made canonical because repositoryRoot is later compared as text with ws_, and git
  // reports a path with links resolved.
  GitToolsTest() : base_(fs::canonical(dir_.path())), ws_(base_ / "ws") {
    fs::create_directories(base_ / "home");
    fs::create_directories(ws_);
    // The tests expect the branch to be called main; without this setting the name would depend on
    // git's built-in default. The temporary stream closes at the end of the statement, so the file
    // is complete before git reads it.
    std::ofstream(base_ / "home/.gitconfig") << "[init]\n\tdefaultBranch = main\n";
    // The configuration file above sets no identity, so commits rely on the names and addresses
    // given here. The ceiling stops git's upward search below base_, which keeps the test without
    // a repository valid even when the temporary folder lies inside a checkout.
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
    // Existing values are overwritten, so the settings of whoever runs the tests do not leak in.
    // They stay set after the test, and the next fixture points them at its own folder.
    for (const auto& [name, value] : variables) ::setenv(name, value.c_str(), 1);
  }

  // Runs git in `folder` (the workspace by default); it must succeed. Answers its output.
  std::string git(std::vector<std::string> args, const fs::path& folder = {}) const {
    // With the program name in front, args[1] is the subcommand, which the failure message below
    // prints.
    args.insert(args.begin(), "git");
    auto child = os::launch({.argv = args,
                             .cwd = folder.empty() ? ws_ : folder,
                             .capture_stdout = true,
                             .capture_stderr = true});
    // A fatal assertion needs a function returning void, so a failure is recorded here and an
    // empty output is returned instead.
    EXPECT_OK(child);
    if (!child.has_value()) return "";
    auto outcome = child->run_to_end();
    EXPECT_OK(outcome);
    if (!outcome.has_value()) return "";
    // The exit code means something only if the process exited by itself, hence WIFEXITED comes
    // first. A git killed by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(outcome->wait_status) && WEXITSTATUS(outcome->wait_status) == 0)
        << args[1] << ": " << outcome->err.bytes;
    return outcome->out.bytes;
  }

  void write(const std::string& path, const std::string& content) const {
    fs::create_directories((ws_ / path).parent_path());
    std::ofstream(ws_ / path, std::ios::binary) << content;
  }

  // A repository with one commit, pushed to its upstream origin/main.
  void make_repository_with_upstream() {
    // The order matters: main exists only after the first commit, and the push needs both that
    // branch and the remote. The remote is bare because git by default refuses a push to the
    // branch checked out in an ordinary repository. The -u records the upstream from which ahead
    // and behind are counted.
    git({"init", "-q"});
    write("a.txt", "one\n");
    git({"add", "a.txt"});
    git({"commit", "-q", "-m", "first"});
    git({"init", "-q", "--bare", (base_ / "origin.git").string()}, base_);
    git({"remote", "add", "origin", (base_ / "origin.git").string()});
    git({"push", "-q", "-u", "origin", "main"});
  }

  json run(std::string_view name, const json& args) const {
    return to_tool_exec_result(dispatch_tool(ws_.string(), name, args));
  }
  json result(std::string_view name, const json& args) const {
    const json answer = run(name, args);
    // The fallback is false here and true in error below, so an answer without a success field
    // fails in either helper.
    EXPECT_EQ(answer.value("success", false), true) << answer.dump();
    return answer.value("result", json());
  }
  std::string error(std::string_view name, const json& args) const {
    const json answer = run(name, args);
    EXPECT_EQ(answer.value("success", true), false) << answer.dump();
    return answer.value("error", std::string("<no error>"));
  }

  // Members are initialised in this order, and the constructor depends on it: base_ is computed
  // from dir_, and ws_ from base_.
  testing::TempDir dir_;
  fs::path base_;
  fs::path ws_;
};

TEST_F(GitToolsTest, OutsideARepositoryStatusAnswersAndTheOtherToolsFail) {
  // For git_status a missing repository is a successful answer with null fields and a message; the
  // other tools turn the same text into an error.
  EXPECT_EQ(result("git_status", json::object()), json({{"status", ""},
                                                        {"branch", nullptr},
                                                        {"upstream", nullptr},
                                                        {"ahead", nullptr},
                                                        {"behind", nullptr},
                                                        {"isGitRepository", false},
                                                        {"repositoryRoot", nullptr},
                                                        {"message", kNotARepository}}));
  EXPECT_EQ(error("git_diff", json::object()), kNotARepository);
  // The blank message would be an error of its own, as a later test shows, so this answer proves
  // that the repository is checked before the message.
  EXPECT_EQ(error("git_commit", {{"message", "  "}}), kNotARepository);
  // The working folder is judged first.
  EXPECT_EQ(error("git_status", {{"cwd", "../x"}}), "workingDir is outside the workspace");
}

TEST_F(GitToolsTest, StatusReportsBranchUpstreamAndCounts) {
  make_repository_with_upstream();
  // The first commit is already on origin, and the second and third stay local, so ahead is 2 and
  // behind 0. The last write is not committed and appears as the modified file in the status.
  write("a.txt", "two\n");
  git({"commit", "-q", "-am", "second"});
  git({"commit", "-q", "--allow-empty", "-m", "third"});
  write("a.txt", "three\n");
  EXPECT_EQ(result("git_status", {{"workingDir", "."}}), json({{"status", " M a.txt\n"},
                                                               {"branch", "main"},
                                                               {"upstream", "origin/main"},
                                                               {"ahead", 2},
                                                               {"behind", 0},
                                                               {"isGitRepository", true},
                                                               {"repositoryRoot", ws_.string()}}));
  // A branch started from the local HEAD gets no upstream. The counts are then null rather than 0,
  // which would claim that it is level with a remote.
  git({"checkout", "-q", "-b", "lonely"});
  const json lonely = result("git_status", json::object());
  EXPECT_EQ(lonely["upstream"], nullptr);
  EXPECT_EQ(lonely["ahead"], nullptr);
  EXPECT_EQ(lonely["behind"], nullptr);
  // With no branch checked out, the answer carries the literal HEAD rather than null.
  git({"checkout", "-q", "--detach"});
  EXPECT_EQ(result("git_status", json::object())["branch"], "HEAD");
}

TEST_F(GitToolsTest, AddDiffAndCommitWorkWithPathsRelativeToTheWorkingFolder) {
  git({"init", "-q"});
  write("sub/x.txt", "x\n");
  write("other/y.txt", "y\n");
  // The path sub/x.txt is found from the workspace root, while ../other/y.txt is taken from the
  // working folder sub. Both come back relative to sub, and the blank entry is skipped.
  EXPECT_EQ(result("git_add",
                   {{"cwd", "sub"}, {"path", "sub/x.txt"}, {"files", {" ", "../other/y.txt"}}}),
            json({{"files", {"../other/y.txt", "x.txt"}}}));
  EXPECT_NE(
      result("git_diff", {{"staged", true}, {"file", "sub/x.txt"}})["diff"].get<std::string>().find(
          "+x"),
      std::string::npos);
  // Everything is staged by now, so the default diff, working tree against index, is empty.
  EXPECT_EQ(result("git_diff", json::object())["diff"], "");
  const json committed = result("git_commit", {{"message", " add files "}});
  // Forty hex digits: the full hash, not the short one that git prints in its commit summary.
  EXPECT_TRUE(
      std::regex_match(committed["commitHash"].get<std::string>(), std::regex("[0-9a-f]{40}")));
  EXPECT_NE(committed["summary"].get<std::string>().find("add files"), std::string::npos);
  // The blanks around the message are gone from the recorded subject; the newline is git's own, as
  // the helper does not trim output.
  EXPECT_EQ(git({"log", "-1", "--format=%s"}), "add files\n");

  // A list holding nothing but blanks counts as no path given. A name that does not exist gets the
  // same wording as one outside the workspace.
  const std::pair<json, const char*> add_refusals[] = {
      {{{"files", {" "}}}, "git_add requires a path, file, files, or all=true"},
      {{{"path", "missing.txt"}}, "git path is outside the workspace"},
      {{{"path", "/etc/passwd"}}, "git path is outside the workspace"},
  };
  for (const auto& [args, text] : add_refusals)
    EXPECT_EQ(error("git_add", args), text) << args.dump();
  // With all set, the path is neither checked nor listed: the missing.txt refused above now
  // passes.
  EXPECT_EQ(result("git_add", {{"all", true}, {"path", "missing.txt"}}),
            json({{"files", json::array()}}));
  EXPECT_EQ(error("git_commit", {{"message", "  "}}), "commit message is empty");
  // Unlike git_add, which skips a blank entry, git_commit refuses it.
  EXPECT_EQ(error("git_commit", {{"message", "m"}, {"files", {" "}}}),
            "git path must not be empty");
  // git's standard output when it said nothing on standard error.
  EXPECT_EQ(error("git_commit", {{"message", "nothing to do"}}),
            "On branch main\nnothing to commit, working tree clean");
}

TEST_F(GitToolsTest, PullAndPushCheckRemoteAndBranchThenTalkToTheRemote) {
  make_repository_with_upstream();
  write("b.txt", "b\n");
  git({"add", "b.txt"});
  git({"commit", "-q", "-m", "second"});
  const json pushed = result("git_push", {{"remote", "origin"}, {"branch", "main"}});
  // git reports updated refs on standard error even when the push succeeds, so that stream is
  // searched.
  EXPECT_NE(pushed["stderr"].get<std::string>().find("main -> main"), std::string::npos);
  // Asks the bare repository itself, so the push is proved by its main having moved and not just
  // by the tool's answer.
  EXPECT_EQ(git({"rev-parse", "main"}, base_ / "origin.git"), git({"rev-parse", "HEAD"}));
  // The blanks around the remote name are trimmed before use. Having just pushed, the workspace
  // has nothing to fetch.
  EXPECT_EQ(
      result("git_pull", {{"remote", " origin "}, {"branch", "main"}, {"ffOnly", true}})["stdout"],
      "Already up to date.\n");

  // A name starting with a dash would be read by git as an option. A branch alone is refused
  // because git takes the first positional argument as the remote, so "git push main" would look
  // for a remote called main.
  const std::pair<std::pair<const char*, json>, const char*> refusals[] = {
      {{"git_pull", {{"remote", "--upload-pack=x"}}}, "git remote is invalid"},
      {{"git_pull", {{"remote", "origin"}, {"branch", "-x"}}}, "git branch is invalid"},
      {{"git_pull", {{"branch", "main"}}}, "git_pull branch requires remote"},
      {{"git_push", {{"branch", "main"}}}, "git_push branch requires remote"},
      {{"git_push", {{"remote", "origin"}, {"setUpstream", true}}},
       "git_push setUpstream requires remote and branch"},
  };
  for (const auto& [call, text] : refusals) {
    EXPECT_EQ(error(call.first, call.second), text) << call.second.dump();
  }
  // git's own words, trimmed, when it fails.
  EXPECT_EQ(error("git_push", {{"remote", "nowhere"}}).find("fatal: 'nowhere' does not appear"),
            0u);
}

}  // namespace
}  // namespace kestrovale::app::commands::tools
