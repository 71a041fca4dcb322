/*
 * Checks the workspace checkpoint commands against real git repositories. Create answers the
 * commit at HEAD, preview gives the diff that leads from HEAD back to a chosen commit, and apply
 * takes that diff and changes the working files with it. The fixture makes two commits whose
 * differences cover an edited, a removed, an added and a binary file. Expected diffs come from git
 * itself, and the recorded git calls show which steps ran and where a refused request stopped.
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

// The length is given because the text starts with a zero byte: without it the string would end
// there and be empty. It counts five raw bytes plus the six of " first".
const std::string kBinary("\x00\x01\x02\xff\x00 first", 11);

// "<p>/app" with two commits: the second changes a.txt and bin.dat, removes b.txt, adds c.txt.
class CheckpointsTest : public WorkspaceGitTest {
 protected:
  // The order matters: each commit records the folder as it stands then, and the tests rely on
  // first_ being the parent of second_, as in HEAD~1.
  CheckpointsTest() {
    sandbox_.git({"init", "-q"}, app_);
    sandbox_.write(app_ / "a.txt", "one\n");
    sandbox_.write(app_ / "b.txt", "keep\n");
    sandbox_.write(app_ / "bin.dat", kBinary);
    first_ = commit("first", app_);
    sandbox_.write(app_ / "a.txt", "two\n");
    fs::remove(app_ / "b.txt");
    sandbox_.write(app_ / "c.txt", "new\n");
    sandbox_.write(app_ / "bin.dat", std::string("\x00\x03 second", 9));
    second_ = commit("second", app_);
  }

  // What git itself prints for a diff from `from` to `to`.
  std::string git_diff(const std::string& from, const std::string& to) {
    // Without --binary git would only say that bin.dat differs, and the diff could not bring its
    // bytes back.
    return sandbox_.git({"diff", "--binary", from, to}, app_);
  }

  std::string first_;
  std::string second_;
};

TEST_F(CheckpointsTest, CreateAnswersHeadOfTheWorkspaceOrOfTheNamedWorktree) {
  const fs::path worktree = sandbox_.base() / "wt";
  // The detached worktree stands on the first commit while the main folder stays on the second, so
  // the answered hash tells which folder was asked.
  sandbox_.git({"worktree", "add", "-q", "--detach", worktree.string(), first_}, app_);
  // A missing, blank or null worktreePath falls back to the workspace argument.
  const std::pair<json, std::string> cases[] = {
      {json::object(), second_},
      {{{"worktreePath", "   "}}, second_},
      {{{"worktreePath", nullptr}}, second_},
      {{{"worktreePath", worktree.string()}}, first_},
  };
  for (const auto& [args, want] : cases) {
    SCOPED_TRACE(args.dump());
    ASSERT_OK_AND_ASSIGN(json created, call("workspace_create_checkpoint", link_app_, args));
    EXPECT_EQ(created, json({{"refSha", want}}));
  }
  EXPECT_EQ(new_git_calls().back(), Argv({"-C", worktree.string(), "rev-parse", "HEAD"}));

  // A repository without commits has no HEAD to resolve, so create has to fail with git's message.
  const fs::path empty = sandbox_.base() / "empty";
  fs::create_directories(empty);
  sandbox_.git({"init", "-q"}, empty);
  const std::string gits_words = sandbox_.run_git({"rev-parse", "HEAD"}, empty).err.bytes;
  ASSERT_THAT(gits_words, StartsWith("fatal: ambiguous argument 'HEAD'"));
  // The error is git's own output without its last byte, the line feed.
  EXPECT_THAT(call("workspace_create_checkpoint", empty, json::object()),
              ErrorText(gits_words.substr(0, gits_words.size() - 1)));
  EXPECT_THAT(
      call("workspace_create_checkpoint", app_,
           {{"worktreePath", (sandbox_.base() / "gone").string()}}),
      ErrorText("Workspace path is not accessible: No such file or directory (os error 2)"));
}

TEST_F(CheckpointsTest, PreviewDiffAppliedRestoresTheCheckpointsFiles) {
  ASSERT_OK_AND_ASSIGN(json preview, call("workspace_checkpoint_restore_preview", link_app_,
                                          {{"refSha", "HEAD~1"}}));
  // The symbolic HEAD~1 comes back as a full hash in targetRef. The diff runs from the current
  // commit to the target, so c.txt, added by the second commit, shows up as a deletion.
  const json want_preview = {{"baseRef", second_},
                             {"targetRef", first_},
                             {"diff", git_diff(second_, first_)},
                             {"changedFiles", {"a.txt", "b.txt", "bin.dat", "c.txt"}},
                             {"truncated", false}};
  EXPECT_EQ(preview.dump(), want_preview.dump());
  // Both diffs use the resolved hashes, not the name that was passed in. The folder is app_
  // although the call was given link_app_. The git_diff call above is not in the list, so the
  // sandbox's own runs are not recorded.
  EXPECT_EQ(new_git_calls(), std::vector<Argv>({
                                 {"-C", app_.string(), "rev-parse", "--show-toplevel"},
                                 {"-C", app_.string(), "rev-parse", "HEAD"},
                                 {"-C", app_.string(), "rev-parse", "--verify", "HEAD~1^{commit}"},
                                 {"-C", app_.string(), "diff", "--name-only", second_, first_},
                                 {"-C", app_.string(), "diff", "--binary", second_, first_},
                             }));

  // The workspace argument is read but not used: the worktree path names the folder.
  ASSERT_OK_AND_ASSIGN(json applied,
                       call("workspace_checkpoint_restore_apply", "/nowhere",
                            {{"diff", preview["diff"]}, {"worktreePath", link_app_.string()}}));
  // Applying changes the working files but makes no commit, so HEAD is the second commit both
  // before and after.
  EXPECT_EQ(applied.dump(), json({{"preApplyRef", second_},
                                  {"postApplyRef", second_},
                                  {"changedFiles", {"a.txt", "b.txt", "bin.dat", "c.txt"}}})
                                .dump());
  EXPECT_EQ(sandbox_.read(app_ / "a.txt"), "one\n");
  EXPECT_EQ(sandbox_.read(app_ / "b.txt"), "keep\n");
  EXPECT_EQ(sandbox_.read(app_ / "bin.dat"), kBinary);
  EXPECT_FALSE(fs::exists(app_ / "c.txt"));

  // A second time it no longer fits: git's words, and not a file changes.
  sandbox_.write(app_ / "a.txt", "edited\n");
  auto again = call("workspace_checkpoint_restore_apply", app_,
                    {{"diff", preview["diff"]}, {"worktreePath", app_.string()}});
  ASSERT_FALSE(again.has_value());
  EXPECT_THAT(again.error().text, StartsWith("error: "));
  EXPECT_EQ(sandbox_.read(app_ / "a.txt"), "edited\n");
  EXPECT_EQ(sandbox_.read(app_ / "b.txt"), "keep\n");
  // The check was the last git call, so the real apply was not started after it failed.
  EXPECT_EQ(new_git_calls().back(), Argv({"-C", app_.string(), "apply", "--check"}));
}

TEST_F(CheckpointsTest, PreviewRefusesUnsafeAndUnknownRefs) {
  // Here the answer is a fixed text about safety, while an unknown name such as "nope" below gets
  // git's own words.
  EXPECT_THAT(call("workspace_checkpoint_restore_preview", app_, {{"refSha", "a..b"}}),
              ErrorText("checkpoint ref is not a safe git ref"));
  EXPECT_THAT(call("workspace_checkpoint_restore_preview", app_, {{"refSha", "  "}}),
              ErrorText("checkpoint ref is required"));
  EXPECT_THAT(call("workspace_checkpoint_restore_preview", app_, {{"refSha", "nope"}}),
              ErrorText("fatal: Needed a single revision"));
  // A checkpoint equal to HEAD is no error: the diff is empty and the file list is an empty array,
  // not null.
  ASSERT_OK_AND_ASSIGN(json same,
                       call("workspace_checkpoint_restore_preview", app_, {{"refSha", second_}}));
  EXPECT_EQ(same.dump(), json({{"baseRef", second_},
                               {"targetRef", second_},
                               {"diff", ""},
                               {"changedFiles", json::array()},
                               {"truncated", false}})
                             .dump());
}

TEST_F(CheckpointsTest, ApplyRefusesBlankAndOversizedDiffsBeforeRunningGit) {
  const fs::path gone = sandbox_.base() / "gone";
  // The diff is empty as well, yet the answer is about the folder, so the path is looked at before
  // the diff.
  EXPECT_THAT(
      call("workspace_checkpoint_restore_apply", app_,
           {{"diff", ""}, {"worktreePath", gone.string()}}),
      ErrorText("Workspace path is not accessible: No such file or directory (os error 2)"));
  // A diff made of line breaks alone counts as blank.
  EXPECT_THAT(call("workspace_checkpoint_restore_apply", app_,
                   {{"diff", "\n\r\n"}, {"worktreePath", app_.string()}}),
              ErrorText("Restore apply diff is required."));
  // Drops the calls recorded so far, so that the list checked below belongs to the oversized diff
  // alone.
  new_git_calls();
  // White space around the diff does not count towards the limit. This one has 2,097,153 bytes
  // between its blank edges, one over, while the diff further down has 2,097,152 and passes,
  // although its full length with the edges is 2,097,155.
  EXPECT_THAT(
      call("workspace_checkpoint_restore_apply", app_,
           {{"diff", " \n" + std::string(2'097'153, 'x') + "\n"}, {"worktreePath", app_.string()}}),
      ErrorText("Restore apply diff exceeds the safety limit."));
  // Finding the top folder is the one call made, so an oversized diff does not reach git apply.
  EXPECT_EQ(new_git_calls(),
            std::vector<Argv>({{"-C", app_.string(), "rev-parse", "--show-toplevel"}}));

  // At the limit the diff goes on to git, which finds no patch in it.
  EXPECT_THAT(
      call("workspace_checkpoint_restore_apply", app_,
           {{"diff", " \n" + std::string(2'097'152, 'x') + "\n"}, {"worktreePath", app_.string()}}),
      ErrorText("error: No valid patches in input (allow with \"--allow-empty\")"));
  EXPECT_EQ(new_git_calls().back(), Argv({"-C", app_.string(), "apply", "--check"}));
}

// The second commit also adds zbig.txt, whose deletion ends the diff from HEAD to the first commit
// with the file's last line, `tail`. Answers git's own diff once the commit holds that content.
class LongDiffTest : public CheckpointsTest {
 protected:
  std::string diff_with_tail(const std::string& tail) {
    std::string content;
    // 10,300 lines of 100 bytes make 1,030,000 bytes, and the minus sign before each deleted line
    // brings them to 1,040,300 in the diff. That stays below 1,048,576 and leaves room for the
    // headers, the other files and the tail.
    for (int i = 0; i < 10'300; ++i) content += std::string(99, 'a' + i % 26) + "\n";
    sandbox_.write(app_ / "zbig.txt", content + tail + "\n");
    sandbox_.git({"add", "zbig.txt"}, app_);
    // Amending keeps the history at two commits but gives HEAD a new hash. From here on second_ no
    // longer names HEAD, which is why the diff asks for the head again.
    sandbox_.git({"commit", "-q", "--amend", "-m", "second"}, app_);
    return git_diff(head(app_), first_);
  }

  // A tail that makes git's diff output `size` bytes long, ending with `ending` and a line feed.
  std::string diff_of_size(std::size_t size, const std::string& ending) {
    // Measures the diff with the ending alone, then fills the gap. Each added byte in the tail
    // makes the diff one byte longer, because the number of lines and the length of the headers
    // stay the same.
    const std::size_t bare = diff_with_tail(ending).size();
    EXPECT_LT(bare, size);
    // Commits again, so the repository is left holding the content of the returned diff, ready for
    // the preview call.
    return diff_with_tail(std::string(size - bare, 't') + ending);
  }
};

TEST_F(LongDiffTest, PreviewKeepsTheFirstMebibyteOfALongerDiff) {
  const json args = {{"refSha", first_}};
  // Exactly 1,048,576 bytes still fit, so the diff comes back whole and is not marked as
  // truncated.
  const std::string whole = diff_of_size(1'048'576, "");
  ASSERT_EQ(whole.size(), 1'048'576u);
  ASSERT_OK_AND_ASSIGN(json at_limit, call("workspace_checkpoint_restore_preview", app_, args));
  EXPECT_EQ(at_limit["truncated"], false);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of a megabyte each.
  EXPECT_TRUE(at_limit["diff"] == whole);

  // Cut inside the two bytes of "é": what is kept of it reads as U+FFFD.
  const std::string longer = diff_of_size(1'048'578, "\xc3\xa9");
  // The last three bytes sit at 1,048,575 to 1,048,577, so a cut after 1,048,576 bytes keeps the
  // first byte of the letter and loses the second.
  ASSERT_EQ(longer.substr(1'048'575), "\xc3\xa9\n");
  ASSERT_OK_AND_ASSIGN(json cut, call("workspace_checkpoint_restore_preview", app_, args));
  EXPECT_EQ(cut["truncated"], true);
  EXPECT_TRUE(cut["diff"] == longer.substr(0, 1'048'575) + "\xef\xbf\xbd");
  // The file list is not shortened with the diff: zbig.txt is named although its part was cut.
  EXPECT_EQ(cut["changedFiles"], json({"a.txt", "b.txt", "bin.dat", "c.txt", "zbig.txt"}));
}

}  // namespace
}  // namespace kestrovale::app::commands::workspace
