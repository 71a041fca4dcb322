/*
 * Pins how text from a caller becomes a path in the workspace and how that path is opened later. A
 * candidate is judged by its text, then resolved against an opened WorkspaceRoot by one of two
 * resolvers, for files that exist or for targets that may not. The WorkspacePath they return is
 * checked again on each access, which the tests prove by changing the disk in between. The
 * fixture's tree has a folder outside the root and links leading both inside and outside, and the
 * expected results depend on that layout.
 */
#include "src/workspace/paths.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "os/files.h"
#include "support/expected_support.h"
#include "support/temp_dir.h"

namespace kestrovale::app::workspace {
namespace {

namespace fs = std::filesystem;
using ::kestrovale::testing::ErrorIs;
using ::kestrovale::testing::TempDir;
using namespace std::string_literals;

// A backslash separates parts just as a slash does, on this platform too. One letter and a colon
// at the front count as a drive, so "a:b" escapes while "ab:c" is relative. ".." is refused even
// where the path would end up inside again, as in "src/../README.md".
TEST(WorkspacePathsTest, ClassifiesCandidatesByTheirTextAlone) {
  struct Case {
    std::string candidate;
    CandidateClass want;
  };
  // The s suffix keeps the NUL inside the string. Without it the text would end at "a" and be an
  // ordinary relative path.
  const Case cases[] = {
      {"", CandidateClass::Unusable},
      {".", CandidateClass::Unusable},
      {"./\\.//", CandidateClass::Unusable},
      {"a\0b"s, CandidateClass::Unusable},
      {"..", CandidateClass::Escaping},
      {"src/../README.md", CandidateClass::Escaping},
      {"src\\..", CandidateClass::Escaping},
      {"/etc/hosts", CandidateClass::Escaping},
      {"\\x", CandidateClass::Escaping},
      {"C:x", CandidateClass::Escaping},
      {"c:\\x", CandidateClass::Escaping},
      {"src/main.rs", CandidateClass::Relative},
      {"./src//main.rs/", CandidateClass::Relative},
      {"...", CandidateClass::Relative},
      {"a:b", CandidateClass::Escaping},
      {"ab:c", CandidateClass::Relative},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.candidate);
    EXPECT_EQ(classify_candidate_path(c.candidate), c.want);
  }
}

// R/ (src/main.rs, README.md, inner -> src, out -> ../R2), R2/ (secret.txt)
class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resolvers answer canonical paths, so the expected ones must start from a canonical base,
    // or a link in the temporary folder's own path would make equal files compare unequal.
    base_ = fs::canonical(dir_.path());
    fs::create_directories(root() / "src");
    fs::create_directories(base_ / "R2");
    // Each stream is a temporary that closes at the end of its statement, so the content is on
    // disk before the test body runs.
    std::ofstream(root() / "src" / "main.rs") << "fn main() {}";
    std::ofstream(root() / "README.md") << "readme";
    std::ofstream(base_ / "R2" / "secret.txt") << "s";
    fs::create_directory_symlink(root() / "src", root() / "inner");
    fs::create_directory_symlink(base_ / "R2", root() / "out");
  }
  // "R" is a prefix of its neighbour's name "R2", so a containment check on bare text would take
  // the outside folder for an inside one.
  fs::path root() const { return base_ / "R"; }
  std::string root_text() const { return root().string(); }
  // Opens the root anew for each call, so one resolution can't lean on state left by another.
  WorkspaceRoot opened() const { return WorkspaceRoot::open(root_text()); }

  TempDir dir_;
  fs::path base_;
};

// Unusable text answers NotFound and escaping text Denied, the same from both resolvers.
TEST_F(ResolveTest, RefusesEscapingAndUnusableCandidatesFromBothResolvers) {
  constexpr auto kNotFound = os::ErrorKind::NotFound;
  constexpr auto kOutside = os::ErrorKind::Denied;
  struct Case {
    std::string candidate;
    os::ErrorKind existing;  // from resolve_workspace_path
    os::ErrorKind target;    // from resolve_workspace_target_path
  };
  // An absolute path is refused even if it names a file in the root. The last row is where the
  // resolvers part: "out/new.txt" does not exist, which is all the first one reports, while the
  // second sees that the folder to hold it lies outside.
  const Case cases[] = {
      {"", kNotFound, kNotFound},
      {".", kNotFound, kNotFound},
      {"a\0b"s, kNotFound, kNotFound},
      {"src/../README.md", kOutside, kOutside},
      {"..", kOutside, kOutside},
      {"/etc/hosts", kOutside, kOutside},
      {"C:x", kOutside, kOutside},
      {(root() / "README.md").string(), kOutside, kOutside},
      {"../R2/secret.txt", kOutside, kOutside},
      {"out", kOutside, kOutside},
      {"out/secret.txt", kOutside, kOutside},
      {"out/new.txt", kNotFound, kOutside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.candidate);
    auto existing = resolve_workspace_path(opened(), c.candidate);
    ASSERT_FALSE(existing.has_value());
    EXPECT_EQ(existing.error().kind, c.existing);
    auto target = resolve_workspace_target_path(opened(), c.candidate);
    ASSERT_FALSE(target.has_value());
    EXPECT_EQ(target.error().kind, c.target);
  }
}

TEST_F(ResolveTest, SpellingsOfOneFileResolveToTheSameCanonicalPath) {
  const fs::path want = root() / "src" / "main.rs";
  for (const char* spelling : {"src/main.rs", "src\\main.rs", "./src//main.rs", "src/./main.rs"}) {
    SCOPED_TRACE(spelling);
    // The root is given with a trailing slash here, so the check of root() below also shows that
    // its spelling is normalised.
    ASSERT_OK_AND_ASSIGN(const WorkspacePath resolved,
                         resolve_workspace_path(WorkspaceRoot::open(root_text() + "/"), spelling));
    EXPECT_EQ(resolved.path(), want);
    EXPECT_EQ(resolved.root(), root());
  }
}

TEST_F(ResolveTest, LinksInsideTheWorkspaceResolveDifferentlyForExistingAndTargetPaths) {
  ASSERT_OK_AND_ASSIGN(const WorkspacePath existing,
                       resolve_workspace_path(opened(), "inner/main.rs"));
  EXPECT_EQ(existing.path(), root() / "src" / "main.rs");
  // A target keeps the link's name, "inner/main.rs", where the resolver for existing files answers
  // "src/main.rs". Comparing paths from the two resolvers as text can therefore miss that they
  // name one file.
  ASSERT_OK_AND_ASSIGN(const WorkspacePath target,
                       resolve_workspace_target_path(opened(), "inner/main.rs"));
  EXPECT_EQ(target.path(), root() / "inner" / "main.rs");

  ASSERT_OK_AND_ASSIGN(const WorkspacePath fresh,
                       resolve_workspace_target_path(opened(), "new/dir/file.txt"));
  EXPECT_EQ(fresh.path(), root() / "new" / "dir" / "file.txt");
  // Resolving a target creates nothing, so the same text is still missing for the other resolver.
  EXPECT_THAT(resolve_workspace_path(opened(), "new/dir/file.txt"),
              ErrorIs(os::ErrorKind::NotFound, "path does not exist"));
}

TEST_F(ResolveTest, AMissingRootWinsOverAnyFaultOfTheCandidate) {
  // Opening a root that does not exist reports nothing yet. The error surfaces in the resolver,
  // ahead of the Denied for ".." and the NotFound for the empty text.
  const WorkspaceRoot missing = WorkspaceRoot::open((base_ / "gone").string());
  for (const char* candidate : {"a.txt", "..", ""}) {
    SCOPED_TRACE(candidate);
    EXPECT_THAT(resolve_workspace_path(missing, candidate),
                ErrorIs(os::ErrorKind::Io, "No such file or directory (os error 2)"));
    EXPECT_THAT(resolve_workspace_target_path(missing, candidate),
                ErrorIs(os::ErrorKind::Io, "No such file or directory (os error 2)"));
  }
}

TEST_F(ResolveTest, ADanglingLinkOutTellsNothingAboutItsTarget) {
  // One link out is absolute and the other relative, and one is the last part of its candidate
  // while the other is a folder on the way. The third dangles too but points inside, which is
  // allowed.
  fs::create_symlink(base_ / "R2" / "later.txt", root() / "out-file");
  fs::create_symlink("../R2/later", root() / "out-dir");
  fs::create_symlink("src/later.txt", root() / "in-file");
  // The first pass runs while the outside targets are missing, the second after they were made.
  // Both must answer Denied, or the difference would tell a caller what exists outside the
  // workspace.
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists);
    if (exists) {
      std::ofstream(base_ / "R2" / "later.txt") << "s";
      fs::create_directory(base_ / "R2" / "later");
    }
    for (const char* candidate : {"out-file", "out-dir/x.txt"}) {
      EXPECT_THAT(resolve_workspace_target_path(opened(), candidate),
                  ErrorIs(os::ErrorKind::Denied, "path is outside the workspace"))
          << candidate;
    }
  }
  ASSERT_OK_AND_ASSIGN(const WorkspacePath inside,
                       resolve_workspace_target_path(opened(), "in-file"));
  EXPECT_EQ(inside.path(), root() / "in-file");
}

// What the resolvers checked is what is opened: swapping a folder for a link afterwards makes the
// access fail instead of leading it outside.
TEST_F(ResolveTest, AccessAfterASwapNeverLeavesTheRoot) {
  // A file of the same name waits outside, so following the swapped link would open it and the
  // test would notice.
  std::ofstream(base_ / "R2" / "main.rs") << "outside";
  ASSERT_OK_AND_ASSIGN(const WorkspacePath existing,
                       resolve_workspace_path(opened(), "src/main.rs"));
  ASSERT_OK_AND_ASSIGN(const WorkspacePath target,
                       resolve_workspace_target_path(opened(), "src/new.rs"));
  // Shows that the open works before the swap, so the failures below can only come from the swap.
  ASSERT_OK(existing.open(O_RDONLY));
  fs::rename(root() / "src", root() / "src.real");
  fs::create_directory_symlink(base_ / "R2", root() / "src");

  // An existing path was canonical when checked, so any link met on the way now is a change and is
  // refused as such, for the file and for its parent folder.
  EXPECT_THAT(existing.open(O_RDONLY),
              ErrorIs(os::ErrorKind::Io, "Too many levels of symbolic links (os error 40)"));
  EXPECT_THAT(existing.open_parent(),
              ErrorIs(os::ErrorKind::Io, "Too many levels of symbolic links (os error 40)"));
  // A target path may pass through links, so here the link itself is no fault. The access fails
  // because following it leads out of the root, hence the different error.
  EXPECT_THAT(target.open_parent(),
              ErrorIs(os::ErrorKind::Io, "Invalid cross-device link (os error 18)"));
  EXPECT_THAT(target.create_directories(true),
              ErrorIs(os::ErrorKind::Io, "Invalid cross-device link (os error 18)"));
  EXPECT_FALSE(fs::exists(base_ / "R2" / "new.rs"));
}

TEST_F(ResolveTest, TargetPathsFollowLinksInsideAndMakeMissingFolders) {
  ASSERT_OK_AND_ASSIGN(const WorkspacePath through_link,
                       resolve_workspace_target_path(opened(), "inner/main.rs"));
  ASSERT_OK_AND_ASSIGN(os::UniqueFd file, through_link.open(O_RDONLY));
  EXPECT_EQ(os::read_bounded(file.get(), 100).value(), "fn main() {}");

  ASSERT_OK_AND_ASSIGN(const WorkspacePath fresh,
                       resolve_workspace_target_path(opened(), "inner/a/b/c.txt"));
  // The folders "a" and "b" are missing so far. Opening the parent does not create them; that
  // takes the explicit call below.
  EXPECT_THAT(fresh.open_parent(),
              ErrorIs(os::ErrorKind::NotFound, "No such file or directory (os error 2)"));
  EXPECT_OK(fresh.create_directories(false));
  // The folders appear below "src", since "inner" was followed when they were made.
  EXPECT_TRUE(fs::is_directory(root() / "src" / "a" / "b"));
  EXPECT_OK(fresh.open_parent());
  EXPECT_EQ(fresh.name(), "c.txt");
}

// "/w/app2" begins with the text "/w/app" but is a different folder. For the stripped path, the
// empty string means the root itself and nullopt means outside, so callers must keep the two
// apart.
TEST(WorkspacePathsTest, ContainmentComparesWholeComponents) {
  EXPECT_TRUE(is_within("/w/app/src", "/w/app"));
  EXPECT_TRUE(is_within("/w/app", "/w/app"));
  EXPECT_FALSE(is_within("/w/app2/x", "/w/app"));
  EXPECT_FALSE(is_within("/w", "/w/app"));
  EXPECT_TRUE(is_within("/anything", "/"));
  EXPECT_EQ(strip_workspace_root("/w/app/src/a.rs", "/w/app"), "src/a.rs");
  EXPECT_EQ(strip_workspace_root("/w/app", "/w/app"), "");
  EXPECT_EQ(strip_workspace_root("/w/app2/a", "/w/app"), std::nullopt);
  // The answer is text with invalid bytes replaced by U+FFFD, so it can't be turned back into the
  // file's real name.
  EXPECT_EQ(strip_workspace_root("/w/app/bad\xFF", "/w/app"), "bad\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kestrovale::app::workspace
