/*
 * Pins the git helpers of the workspace module, from wording a failed run to applying a patch. The
 * message, ref and diff tests feed hand-made values to functions and compare the answers, so their
 * tables hold the whole input. The work tree and patch tests run against a repository made fresh
 * in a GitSandbox, and there the order of steps matters, since each call sees the files the one
 * before it left.
 */
#include "src/workspace/git_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/expected_support.h"
#include "support/git_sandbox.h"

namespace kestrovale::app::workspace {
namespace {

namespace fs = std::filesystem;
using ::kestrovale::testing::ErrorText;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Makes a finished run without starting a process. The status is the packed form that wait calls
// deliver, so callers build it with W_EXITCODE(code, signal): (1, 0) is an exit with code 1, (0,
// 9) a death by signal 9.
os::RunOutcome outcome(int wait_status, std::string out, std::string err) {
  os::RunOutcome run;
  run.wait_status = wait_status;
  run.out.bytes = std::move(out);
  run.err.bytes = std::move(err);
  return run;
}

// The choice between the streams is made after trimming. In "stdout only" the error stream is "
// \n", which trims to nothing, so standard output is used and "  said\nthis \n" becomes
// "said\nthis", with its inner line break kept.
TEST(GitFailureMessageTest, PrefersStandardErrorThenStandardOutputThenHowTheRunEnded) {
  struct Case {
    std::string name;
    std::string label;
    os::RunOutcome run;
    // Matters only when both streams are blank and a signal ended the run: the same status then
    // reads "None" with StatusNone and "signal 9" with SignalNumber.
    SignalEnding ending;
    std::string want;
  };
  // The message must be valid UTF-8 whatever git printed, so the lone byte \xff turns into U+FFFD,
  // the three bytes ef bf bd.
  const Case cases[] = {
      {"silent exit", "git apply", outcome(W_EXITCODE(1, 0), "", ""), SignalEnding::StatusNone,
       "git apply exited with status Some(1)"},
      {"stdout only", "git", outcome(W_EXITCODE(1, 0), "  said\nthis \n", " \n"),
       SignalEnding::StatusNone, "said\nthis"},
      {"stderr line", "git", outcome(W_EXITCODE(128, 0), "out\n", "fatal: x\n"),
       SignalEnding::StatusNone, "fatal: x"},
      {"stderr lines", "git", outcome(W_EXITCODE(1, 0), "", "error: a\nerror: b\n"),
       SignalEnding::StatusNone, "error: a\nerror: b"},
      {"invalid utf8", "git", outcome(W_EXITCODE(1, 0), "", "bad \xff\n"), SignalEnding::StatusNone,
       "bad \xef\xbf\xbd"},
      {"signal, no status", "git clone", outcome(W_EXITCODE(0, 9), "", ""),
       SignalEnding::StatusNone, "git clone exited with status None"},
      {"signal number", "git", outcome(W_EXITCODE(0, 9), "", ""), SignalEnding::SignalNumber,
       "git exited with status signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(git_failure_message(c.label, c.run, c.ending), c.want);
  }
}

// Trimming comes before the other checks: " -f" is refused for its dash although a space stands
// first, and three spaces count as a missing value. A line break inside the value is refused,
// since trimming reaches only the ends.
TEST(CheckSafeGitRefTest, AnswersTheTrimmedValueOrSaysWhyNot) {
  const std::string required = "baseRef is required";
  const std::string unsafe = "baseRef is not a safe git ref";
  // The accepted rows matter as much as the refused ones. Revisions such as "main~1" pass, and so
  // do spaces, colons and wildcards, which git does not allow in a branch name, so callers can't
  // take the answer for a well-formed ref name.
  const std::pair<std::string, std::string> cases[] = {
      {" feature/x ", "feature/x"},
      {"main~1", "main~1"},
      {"HEAD^", "HEAD^"},
      {"origin/main", "origin/main"},
      {"a b:c*?[\\", "a b:c*?[\\"},
      {"   ", required},
      {"", required},
      {"a..b", unsafe},
      {"-f", unsafe},
      {" -f", unsafe},
      {"topic/", unsafe},
      {"a\nb", unsafe},
      {"a\rb", unsafe},
  };
  for (const auto& [value, want] : cases) {
    SCOPED_TRACE(value);
    auto checked = check_safe_git_ref(value, "baseRef");
    // One column holds both the wanted value and the wanted message, so a row expects failure
    // exactly when its text equals one of the two messages.
    if (want == required || want == unsafe) {
      EXPECT_THAT(checked, ErrorText(want));
    } else {
      ASSERT_OK(checked);
      EXPECT_EQ(*checked, want);
    }
  }
}

// The path is what follows the first " b/" of a header, so "a/x b/y b/z" gives "y b/z". Headers in
// git's quoted form add nothing to the list.
TEST(ParseDiffChangedFilesTest, CollectsTheSortedBSidePathsOfTheHeaders) {
  struct Case {
    std::string name;
    std::string diff;
    std::vector<std::string> want;
  };
  // Headers count only at the start of a line, which keeps an added line such as "+diff --git ..."
  // inside a hunk from naming a file. Sorting is by bytes: "Z" is 5a, "a" is 61 and the accented
  // letter starts with c3.
  const Case cases[] = {
      {"empty", "", {}},
      {"each once, sorted",
       "diff --git a/b.txt b/b.txt\n+x\ndiff --git a/a.txt b/a.txt\ndiff --git a/b.txt b/b.txt\n",
       {"a.txt", "b.txt"}},
      {"rename with spaces", "diff --git a/old name.txt b/new name.txt\n", {"new name.txt"}},
      {"quoted paths", "diff --git \"a/t\\303\\251.txt\" \"b/t\\303\\251.txt\"\n", {}},
      {"crlf and no final line feed",
       "diff --git a/z.txt b/z.txt\r\n-old\r\ndiff --git a/y.txt b/y.txt",
       {"y.txt", "z.txt"}},
      {"first b/ cuts", "diff --git a/x b/y b/z\n", {"y b/z"}},
      {"no b side", "diff --git a/x\n", {}},
      {"header not at line start", " diff --git a/x b/x\n+diff --git a/y b/y\n", {}},
      {"byte order",
       "diff --git a/\xc3\xa9 b/\xc3\xa9\ndiff --git a/Z b/Z\ndiff --git a/a b/a\n",
       {"Z", "a", "\xc3\xa9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_diff_changed_files(c.diff), c.want);
  }
}

TEST(ResolveWorktreePathTest, AnswersTheCanonicalFolderOfAWorkTreeOnly) {
  testing::GitSandbox sandbox;
  const fs::path repository = sandbox.base() / "repo";
  fs::create_directories(repository / "sub");
  sandbox.git({"init", "-q"}, repository);
  // The link leads to a subfolder, so one call shows two things: links are resolved, and the
  // answer stays at the folder asked for and does not climb to the top of the repository.
  fs::create_directory_symlink(repository / "sub", sandbox.base() / "link");

  ASSERT_OK_AND_ASSIGN(fs::path sub, resolve_worktree_path((sandbox.base() / "link").string()));
  EXPECT_EQ(sub, repository / "sub");

  EXPECT_THAT(
      resolve_worktree_path((sandbox.base() / "missing").string()),
      ErrorText("Workspace path is not accessible: No such file or directory (os error 2)"));
  fs::create_directories(sandbox.base() / "plain");
  // This folder exists, so the error is git's own text and not the access message above. Only its
  // start is compared, because git adds more after it.
  auto outside = resolve_worktree_path((sandbox.base() / "plain").string());
  ASSERT_FALSE(outside.has_value());
  EXPECT_THAT(outside.error().text, StartsWith("fatal: not a git repository"));
}

TEST(GitApplyPatchTest, ChecksWithoutChangingAndAppliesWhatFits) {
  testing::GitSandbox sandbox;
  const fs::path repository = sandbox.base() / "repo";
  fs::create_directories(repository);
  sandbox.git({"init", "-q"}, repository);
  sandbox.write(repository / "a.txt", "one\n");
  // The file was never added to the index, so the patch has to fit the file in the work tree
  // alone.
  const std::string patch =
      "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-one\n+two\n";

  // The last argument asks for a check only: the call succeeds, yet the file must still read
  // "one\n" afterwards.
  EXPECT_OK(git_apply_patch(repository, patch, true));
  EXPECT_EQ(sandbox.read(repository / "a.txt"), "one\n");
  EXPECT_OK(git_apply_patch(repository, patch, false));
  EXPECT_EQ(sandbox.read(repository / "a.txt"), "two\n");

  // After the real run the file holds "two\n", so the line "-one" no longer matches and the same
  // patch is refused.
  auto refused = git_apply_patch(repository, patch, true);
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().text, HasSubstr("patch does not apply"));
  EXPECT_EQ(sandbox.read(repository / "a.txt"), "two\n");
  // An empty patch is an error and not a success with nothing to do.
  EXPECT_THAT(git_apply_patch(repository, "", false),
              ErrorText("error: No valid patches in input (allow with \"--allow-empty\")"));
}

}  // namespace
}  // namespace kestrovale::app::workspace
