/*
 * Drives the copy, move, create and delete tools on real files in the workspace of the shared
 * fixture, then looks at the disk to see what each call did or left alone. A successful call is
 * compared with its result record and a refused one with its exact error text. Refusals are paired
 * with checks that sources, existing destinations and parent folders are as they were. Some
 * expected texts carry Linux error numbers, so they depend on the platform.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/commands/tools/tool_workspace.h"

namespace kestrovale::app::commands::tools {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

using TransferToolsTest = ToolWorkspaceTest;

TEST_F(TransferToolsTest, CopyFileTrimsItsArgumentsAndMakesTheDestinationFolders) {
  write("a.txt", "hello");
  // The short keys source and destination are accepted, and the answer reports them under the long
  // names. The path comes back trimmed, so " a.txt " is answered as "a.txt".
  EXPECT_EQ(result("copy_file", {{"source", " a.txt "}, {"destination", "new/sub/b.txt"}}),
            json({{"sourcePath", "a.txt"}, {"destinationPath", "new/sub/b.txt"}, {"size", 5}}));
  EXPECT_EQ(read("new/sub/b.txt"), "hello");
  EXPECT_EQ(read("a.txt"), "hello");

  write("other.txt", "other");
  // With no overwrite key an existing destination is refused, and the read below shows that its
  // content survived.
  EXPECT_EQ(error("copy_file", {{"sourcePath", "other.txt"}, {"destinationPath", "a.txt"}}),
            "destination already exists and overwrite is false");
  EXPECT_EQ(read("a.txt"), "hello");
  EXPECT_EQ(result("copy_file", {{"sourcePath", "other.txt"},
                                 {"destinationPath", "a.txt"},
                                 {"overwrite", true}})["size"],
            5);
  // Both contents are five bytes long, so the size alone could not show that the file was
  // replaced.
  EXPECT_EQ(read("a.txt"), "other");
}

TEST_F(TransferToolsTest, CopyAndMoveRefuseWhatTheyMustNotTouch) {
  write("a.txt", "x");
  write("yarn.lock", "lock");
  // 3,000,000 bytes is above the limit of 2,097,152, which is 2 * 1024 * 1024, so both copy and
  // move must refuse this file.
  write("big.bin", std::string(3'000'000, 'b'));
  fs::create_directories(root() / "folder");
  // Each row is refused for one reason. Giving a long key and its short form together counts as a
  // duplicate, a destination of two spaces is trimmed to nothing and counts as not given, and
  // "./a.txt" is recognised as the same file as "a.txt". Overwrite does not let a file replace a
  // folder.
  const std::pair<json, const char*> copies[] = {
      {{{"sourcePath", "a"}, {"source", "a"}, {"destinationPath", "b"}},
       "invalid args for copy_file: duplicate field `sourcePath`"},
      {{{"sourcePath", "a.txt"}, {"destination", "  "}}, "destinationPath is required"},
      {{{"destination", "b.txt"}}, "sourcePath is required"},
      {{{"source", "a.txt"}, {"destination", "package-lock.json"}},
       "destination denied on desktop: project manifest / lock file"},
      {{{"source", "big.bin"}, {"destination", "c.bin"}},
       "source file is too large (3000000 bytes); max is 2097152 bytes"},
      {{{"source", "a.txt"}, {"destination", "folder"}, {"overwrite", true}},
       "destination path is a directory"},
      {{{"source", "a.txt"}, {"destination", "./a.txt"}},
       "source and destination are the same file"},
      {{{"source", "a.txt"}, {"destination", "p/q.txt"}, {"createDirectories", false}},
       "destination parent directory does not exist"},
      {{{"source", "folder"}, {"destination", "x"}}, "source path is not a regular file"},
      {{{"source", "missing.txt"}, {"destination", "x"}}, "file not found or not readable"},
      {{{"source", "a.txt"}, {"destination", "../x"}}, "path is outside the workspace"},
      {{{"source", "a.txt"}, {"destination", ".env"}},
       "Kestrovale blocks write on protected files: environment file"},
  };
  for (const auto& [args, text] : copies) EXPECT_EQ(error("copy_file", args), text) << args.dump();
  // The row with createDirectories false must fail without leaving the parent folder behind.
  EXPECT_FALSE(fs::exists(root() / "p"));
  // For a move the source is guarded as well, since moving a lock file away would remove it from
  // its place.
  EXPECT_EQ(error("move_file", {{"source", "yarn.lock"}, {"destination", "y.lock"}}),
            "move denied on desktop: project manifest / lock file");
  EXPECT_EQ(error("move_file", {{"source", "big.bin"}, {"destination", "c.bin"}}),
            "source file is too large (3000000 bytes); max is 2097152 bytes");
  EXPECT_TRUE(fs::exists(root() / "yarn.lock"));
}

TEST_F(TransferToolsTest, MoveFileRenamesAndReplacesOnlyWhenAsked) {
  write("a.txt", "abc");
  write("b.txt", "old");
  EXPECT_EQ(error("move_file", {{"source", "a.txt"}, {"destination", "b.txt"}}),
            "destination already exists and overwrite is false");
  // The size is that of the moved file. The replaced file also had three bytes, so the content
  // check below is what proves the replacement.
  EXPECT_EQ(
      result("move_file", {{"source", " a.txt"}, {"destination", "b.txt"}, {"overwrite", true}}),
      json({{"sourcePath", "a.txt"}, {"destinationPath", "b.txt"}, {"size", 3}}));
  EXPECT_EQ(read("b.txt"), "abc");
  EXPECT_FALSE(fs::exists(root() / "a.txt"));
  // The folder d does not exist yet, so this move also has to create its parent.
  EXPECT_EQ(result("move_file",
                   {{"sourcePath", "b.txt"}, {"destinationPath", "d/e.txt"}})["destinationPath"],
            "d/e.txt");
  EXPECT_EQ(read("d/e.txt"), "abc");
}

TEST_F(TransferToolsTest, CreateDirectoryIsANoopForAnExistingFolder) {
  fs::create_directories(root() / "src");
  write("file.txt", "x");
  // The path is echoed as it was given, with its trailing slash, and an existing folder counts as
  // success with created false.
  EXPECT_EQ(
      result("create_directory", {{"path", "src/"}}),
      json({{"path", "src/"}, {"created", false}, {"alreadyExists", true}, {"operation", "noop"}}));
  EXPECT_EQ(result("create_directory", {{"path", "a/b/c"}}),
            json({{"path", "a/b/c"},
                  {"created", true},
                  {"alreadyExists", false},
                  {"operation", "create_directory"}}));
  EXPECT_TRUE(fs::is_directory(root() / "a/b/c"));
  // Folder x is missing, and without recursion its child cannot be made. The call above made a, b
  // and c in one go with no recursive key, so recursion is the default.
  EXPECT_EQ(error("create_directory", {{"path", "x/y"}, {"recursive", false}}),
            "create_directory failed: No such file or directory (os error 2)");
  EXPECT_EQ(error("create_directory", {{"path", "file.txt"}}), "target path is a file");
  EXPECT_EQ(error("create_directory", {{"path", "../out"}}), "path is outside the workspace");
  EXPECT_EQ(error("create_directory", {{"path", ""}}), "invalid path for create_directory");
}

TEST_F(TransferToolsTest, DeleteDirectoryGuardsProtectedFoldersAndTheRoot) {
  write("a/node_modules/x/i.js", "");
  write(".git/HEAD", "");
  write("full/one.txt", "1");
  write("file.txt", "x");
  // A relative link target is resolved from the folder that holds the link, so "here" leads back
  // to the workspace root.
  fs::create_symlink(".", root() / "here");
  // Protection covers what lies below a protected folder too, as a/node_modules/x shows. The root,
  // named directly or through the link, gets the same answer as a folder that does not exist.
  const std::pair<const char*, const char*> refused[] = {
      {"a/node_modules/x", "delete denied on desktop: protected workspace directory"},
      {"a/node_modules", "delete denied on desktop: protected workspace directory"},
      {".git", "delete denied on desktop: protected workspace directory"},
      {"full", "delete_directory failed: Directory not empty (os error 39)"},
      {"file.txt", "path is not a directory"},
      {".", "directory not found"},
      {"here", "directory not found"},
      {"missing", "directory not found"},
  };
  for (const auto& [path, text] : refused) {
    EXPECT_EQ(error("delete_directory", {{"path", path}}), text) << path;
  }
  EXPECT_TRUE(fs::exists(root() / "full/one.txt"));
  // The same folder that was refused for not being empty goes away once recursive is set.
  EXPECT_EQ(result("delete_directory", {{"path", "full"}, {"recursive", true}}),
            json({{"path", "full"}, {"deleted", true}}));
  EXPECT_FALSE(fs::exists(root() / "full"));
}

}  // namespace
}  // namespace kestrovale::app::commands::tools
