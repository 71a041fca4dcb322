/*
 * Walks a small tree in a temporary folder and checks which entries reach the callback and at what
 * depth. The fixture's walk records each entry, then passes on the verdict of decide, which steers
 * the traversal. Siblings may come in any order, so the lists are compared unordered and nesting
 * is checked separately.
 */
#include "os/dir_walk.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kestrovale::os {
namespace {

namespace fs = std::filesystem;
using ::kestrovale::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

struct Seen {
  std::string relative;
  std::size_t depth;
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this overload through the argument's namespace and prints a mismatch as a/b@2.
void PrintTo(const Seen& s, std::ostream* out) { *out << s.relative << "@" << s.depth; }

// a/ (b/ (c.txt), d.txt), e.txt, link -> a
class DirWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "a" / "b");
    std::ofstream(root() / "a" / "b" / "c.txt") << "c";
    std::ofstream(root() / "a" / "d.txt") << "d";
    std::ofstream(root() / "e.txt") << "e";
    fs::create_directory_symlink(root() / "a", root() / "link");
  }
  const fs::path& root() const { return dir_.path(); }

  std::vector<Seen> walk(
      const WalkOptions& options, std::function<WalkControl(const Seen&)> decide = [](const Seen&) {
        return WalkControl::Continue;
      }) {
    std::vector<Seen> seen;
    walk_tree(root(), options, [&](const WalkEntry& entry) {
      // The message is evaluated only when the check fails, so error is dereferenced only when it
      // holds a value.
      EXPECT_FALSE(entry.error.has_value()) << entry.error->text;
      // The relative path is worked out from the text alone, so link stays "link" and does not
      // turn into the folder it leads to. Recording comes before decide, so a skipped or quitting
      // entry is still listed.
      seen.push_back({entry.path.lexically_relative(root()).string(), entry.depth});
      return decide(seen.back());
    });
    return seen;
  }

  TempDir dir_;
};

TEST_F(DirWalkTest, VisitsEveryEntryWithAFoldersEntriesRightAfterIt) {
  const std::vector<Seen> seen = walk({});
  EXPECT_THAT(seen, UnorderedElementsAre(Seen{"a", 1}, Seen{"a/b", 2}, Seen{"a/b/c.txt", 3},
                                         Seen{"a/d.txt", 2}, Seen{"e.txt", 1}, Seen{"link", 1}));
  // Depth first: whatever comes between a folder and its next sibling lies inside the folder.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // For a at depth 1, the run covers the deeper entries after it and ends at the next one of
    // depth 1. The slash in the prefix keeps a name such as "ab" from counting as inside a.
    for (std::size_t j = i + 1; j < seen.size() && seen[j].depth > seen[i].depth; ++j) {
      EXPECT_TRUE(seen[j].relative.starts_with(seen[i].relative + "/")) << seen[j].relative;
    }
  }
}

TEST_F(DirWalkTest, StopsAtTheDepthLimitAndOnSkipOrQuit) {
  EXPECT_THAT(walk({.max_depth = 1}),
              UnorderedElementsAre(Seen{"a", 1}, Seen{"e.txt", 1}, Seen{"link", 1}));
  const auto skipped = walk({}, [](const Seen& s) {
    return s.relative == "a" ? WalkControl::Skip : WalkControl::Continue;
  });
  EXPECT_THAT(skipped, UnorderedElementsAre(Seen{"a", 1}, Seen{"e.txt", 1}, Seen{"link", 1}));
  EXPECT_THAT(walk({}, [](const Seen&) { return WalkControl::Quit; }).size(), 1u);
}

TEST_F(DirWalkTest, WalksAnOpenFolderAndHandsOutTheFolderOfEachEntry) {
  // O_PATH gives a handle to the folder without read access to it. The name "shown" passed below
  // is only the prefix of the reported paths.
  const UniqueFd folder(::open(root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());
  std::vector<std::string> contents;
  walk_tree(folder.get(), "shown", {}, [&](const WalkEntry& entry) {
    EXPECT_TRUE(entry.path.string().starts_with("shown/")) << entry.path;
    if (entry.type == FileType::Regular) {
      // The entry is reached by its own name inside the folder the walk holds open.
      auto file = open_beneath(entry.folder, entry.path.filename(), O_RDONLY, Resolve::NoLinks);
      EXPECT_TRUE(file.has_value()) << entry.path;
      if (file.has_value()) contents.push_back(read_bounded(file->get(), 10).value());
    }
    return WalkControl::Continue;
  });
  // Each letter turns up once: the link to a is neither a regular file nor entered.
  EXPECT_THAT(contents, UnorderedElementsAre("c", "d", "e"));
}

TEST(DirWalkErrorTest, ReportsARootThatCannotBeOpenedAtDepthZero) {
  TempDir dir;
  std::vector<WalkEntry> seen;
  // This uses a callback of its own, since the fixture's walk counts an error as a failure. Depth
  // 0 stands for the root, whose entries start at 1.
  walk_tree(dir.path() / "missing", {}, [&](const WalkEntry& entry) {
    seen.push_back(entry);
    return WalkControl::Continue;
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].depth, 0u);
  ASSERT_TRUE(seen[0].error.has_value());
  EXPECT_EQ(seen[0].error->text, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kestrovale::os
