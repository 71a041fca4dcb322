/*
 * Calls the tools that create, update, edit and delete files, and checks the answer together with
 * what is left on disk. A test typically seeds files with write, calls a tool through result or
 * error, and then reads the file back or looks for it under root(). Several refusals are followed
 * by such a look, because a refused call must leave the old content in place and create nothing.
 * Calls within a test build on each other's files, so their order matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app/commands/tools/tool_workspace.h"

namespace kestrovale::app::commands::tools {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

class EditToolsTest : public ToolWorkspaceTest {
 protected:
  // The mask drops the file type and keeps the permission, set-id and sticky bits. If stat fails,
  // the expectation is recorded and the zeroed struct yields 0, so the caller's comparison still
  // runs.
  std::uint32_t mode_of(const std::string& path) const {
    struct stat info {};
    EXPECT_EQ(::stat((root() / path).c_str(), &info), 0);
    return info.st_mode & 07777;
  }
};

TEST_F(EditToolsTest, CreateFileWritesNewFilesAndGuardsExistingOnes) {
  // The missing folders a and a/b are made on the way, since createDirectories is on unless the
  // call turns it off. The size is that of the content, 2 for "hi".
  EXPECT_EQ(result("create_file", {{"path", "a/b/c.txt"}, {"content", "hi"}}),
            json({{"path", "a/b/c.txt"}, {"size", 2}}));
  EXPECT_EQ(read("a/b/c.txt"), "hi");
  EXPECT_EQ(error("create_file", {{"path", "a/b/c.txt"}, {"content", "x"}, {"overwrite", false}}),
            "file already exists and overwrite is false");
  EXPECT_EQ(read("a/b/c.txt"), "hi");
  // Leaving overwrite out permits replacing the file, and empty content is valid: it empties the
  // file rather than being taken for a missing argument.
  EXPECT_EQ(result("create_file", {{"path", "a/b/c.txt"}, {"content", ""}})["size"], 0);
  EXPECT_EQ(read("a/b/c.txt"), "");
  EXPECT_EQ(error("create_file", {{"path", "a"}, {"content", "x"}}), "target path is a directory");
  EXPECT_EQ(
      error("create_file", {{"path", "p/q.txt"}, {"content", "x"}, {"createDirectories", false}}),
      "write failed: No such file or directory (os error 2)");
  // The failed write must not leave the parent folder behind.
  EXPECT_FALSE(fs::exists(root() / "p"));
  // Creating a manifest is allowed; the manifest rule in the delete test below concerns removal.
  EXPECT_EQ(result("create_file", {{"path", "package.json"}, {"content", "{}"}})["size"], 2);
}

TEST_F(EditToolsTest, CreateFileRefusesProtectedTooLargeAndEscapingTargets) {
  EXPECT_EQ(error("create_file", {{"path", ".env"}, {"content", "K=1"}}),
            "Kestrovale blocks write on protected files: environment file");
  // One byte over the limit: 2097152 + 1 = 2097153. A file of exactly the limit is still accepted,
  // as the search_replace test below relies on.
  EXPECT_EQ(error("create_file",
                  {{"path", "big.txt"}, {"content", std::string(kMaxToolFileBytes + 1, 'x')}}),
            "content is too large (2097153 bytes); max is 2097152 bytes");
  EXPECT_FALSE(fs::exists(root() / "big.txt"));
  EXPECT_EQ(error("create_file", {{"path", "../x.txt"}, {"content", ""}}),
            "path is outside the workspace");
  EXPECT_EQ(error("create_file", {{"path", "./"}, {"content", ""}}),
            "invalid path for create_file");
  // A plain blocking open of a FIFO for writing waits for a reader, and none comes here. A tool
  // that opened it that way would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(error("create_file", {{"path", "pipe"}, {"content", "x"}}),
            "path is not a regular file");
}

TEST_F(EditToolsTest, UpdateFileKeepsABackupAndThePermissionBits) {
  write("notes.md", "old");
  EXPECT_EQ(result("update_file", {{"path", "notes.md"}, {"content", "new!"}}),
            json({{"path", "notes.md"}, {"size", 4}}));
  EXPECT_EQ(read("notes.md"), "new!");
  EXPECT_EQ(read("notes.md.kvbak"), "old");

  write("run.sh", "#!/bin/sh\n");
  // The mode is set explicitly because that of a newly written file depends on the umask. The
  // update has to carry 0755 over to the new content, or the script would stop being executable.
  ASSERT_EQ(::chmod((root() / "run.sh").c_str(), 0755), 0);
  result("update_file",
         {{"path", "run.sh"}, {"content", "#!/bin/sh\nexit 0\n"}, {"backup", false}});
  EXPECT_EQ(mode_of("run.sh"), 0755u);
  EXPECT_FALSE(fs::exists(root() / "run.sh.kvbak"));

  // Unlike create_file, update_file does not bring a missing file into being.
  EXPECT_EQ(error("update_file", {{"path", "missing.md"}, {"content", ""}}),
            "file not found or not readable");
  EXPECT_FALSE(fs::exists(root() / "missing.md"));
}

// No fixture is needed, as backup_name works on the name alone. A name without an extension gets
// an empty one first, which gives the double dot: Makefile becomes "Makefile." and then
// "Makefile..kvbak". The leading dot of .gitignore does not start an extension, so it is treated
// the same way.
TEST(BackupNameTest, AddsTheSuffixAfterTheExtensionOrAnEmptyOne) {
  EXPECT_EQ(backup_name("app.ts"), "app.ts.kvbak");
  EXPECT_EQ(backup_name("archive.tar.gz"), "archive.tar.gz.kvbak");
  EXPECT_EQ(backup_name("Makefile"), "Makefile..kvbak");
  EXPECT_EQ(backup_name(".gitignore"), ".gitignore..kvbak");
}

TEST_F(EditToolsTest, SearchReplaceReplacesTheFirstOrEveryOccurrence) {
  // Matches do not overlap: the scan finds "aa" at 0, continues at 2 and finds the second there,
  // so the count is 2 and not 3.
  write("a.txt", "aaaa");
  EXPECT_EQ(
      result("search_replace",
             {{"path", "a.txt"}, {"old_string", "aa"}, {"new_string", "b"}, {"replace_all", true}}),
      json({{"path", "a.txt"}, {"replacements", 2}}));
  EXPECT_EQ(read("a.txt"), "bb");
  write("b.txt", "x y x y x");
  EXPECT_EQ(result("search_replace",
                   {{"path", "b.txt"}, {"old_string", "x"}, {"new_string", "z"}})["replacements"],
            1);
  EXPECT_EQ(read("b.txt"), "z y x y x");
  // Line ends are compared as they are: a bare \n in old_string does not match the file's \r\n.
  write("crlf.txt", "a\r\nb");
  EXPECT_EQ(
      error("search_replace", {{"path", "crlf.txt"}, {"old_string", "a\nb"}, {"new_string", ""}}),
      "old_string not found in file");
  EXPECT_EQ(error("search_replace", {{"path", "b.txt"}, {"old_string", ""}, {"new_string", "z"}}),
            "old_string must not be empty");
  // The file sits exactly at the limit, so it can be read, and turning one x into yy makes it
  // 2097153 bytes. The size is judged on the result before writing, which is why the file keeps
  // its old length.
  write("big.txt", std::string(kMaxToolFileBytes, 'x'));
  EXPECT_EQ(
      error("search_replace", {{"path", "big.txt"}, {"old_string", "x"}, {"new_string", "yy"}}),
      "resulting file is too large (2097153 bytes); max is 2097152 bytes");
  EXPECT_EQ(read("big.txt").size(), kMaxToolFileBytes);
}

TEST_F(EditToolsTest, InsertAtLinePlacesLinesAndKeepsTheFilesLineEnds) {
  struct Case {
    const char* name;
    std::string before;
    json args;
    std::string after;
    // The line number expected in the answer: where the first inserted line ends up, not the line
    // asked for.
    std::size_t line;
  };
  const Case cases[] = {
      {"EmptyFile", "", {{"line", 1}, {"content", "x"}}, "x", 1},
      {"AfterLastKeepsFinalNewline",
       "a\nb\nc\n",
       {{"line", 3}, {"content", "d"}, {"position", "after"}},
       "a\nb\nc\nd\n",
       4},
      {"BeforeFirst", "a\nb", {{"line", 1}, {"content", "x\r\ny"}}, "x\ny\na\nb", 1},
      {"AfterLastWithoutFinalNewline",
       "a\nb",
       {{"line", 2}, {"content", "c"}, {"position", "after"}},
       "a\nb\nc",
       3},
      {"TrailingNewlinesDropped", "a\n", {{"line", 1}, {"content", "w\n\n\n"}}, "w\na\n", 1},
      {"EmptyContentIsOneEmptyLine", "a\n", {{"line", 1}, {"content", "\n"}}, "\na\n", 1},
      {"CrlfStaysCrlf",
       "a\r\nb\r\n",
       {{"line", 1}, {"content", "x\ny"}, {"position", "after"}},
       "a\r\nx\r\ny\r\nb\r\n",
       2},
      {"CrlfWithoutFinalNewline",
       "a\r\nb",
       {{"line", 2}, {"content", "c"}, {"position", "after"}},
       "a\r\nb\r\nc",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("f.txt", c.before);
    // The case is const, so the path shared by all rows is added to a copy.
    json args = c.args;
    args["path"] = "f.txt";
    EXPECT_EQ(result("insert_at_line", args), json({{"path", "f.txt"}, {"line", c.line}}));
    EXPECT_EQ(read("f.txt"), c.after);
  }
}

TEST_F(EditToolsTest, InsertAtLineRefusesLinesOutsideTheFile) {
  write("f.txt", "");
  EXPECT_EQ(error("insert_at_line", {{"path", "f.txt"}, {"line", 0}, {"content", "x"}}),
            "line must be >= 1");
  EXPECT_EQ(error("insert_at_line", {{"path", "f.txt"}, {"line", 2}, {"content", "x"}}),
            "line is beyond end of file");
  write("g.txt", "a\nb\n");
  EXPECT_EQ(error("insert_at_line", {{"path", "g.txt"}, {"line", 3}, {"content", "x"}}),
            "line is beyond end of file");
  EXPECT_EQ(read("g.txt"), "a\nb\n");
}

TEST_F(EditToolsTest, DeleteFileRemovesFilesButNotFoldersManifestsOrSecrets) {
  write("old.txt", "x");
  EXPECT_EQ(result("delete_file", {{"path", "old.txt"}}), json({{"path", "old.txt"}}));
  EXPECT_FALSE(fs::exists(root() / "old.txt"));
  fs::create_directory(root() / "dir");
  EXPECT_EQ(error("delete_file", {{"path", "dir"}}),
            "path is a directory; use a dedicated directory tool");
  write("yarn.lock", "");
  EXPECT_EQ(error("delete_file", {{"path", "yarn.lock"}}),
            "delete denied on desktop: project manifest / lock file");
  // Here the folder decides: index.js is refused for lying below node_modules, whatever its own
  // name.
  write("node_modules/x/index.js", "");
  EXPECT_EQ(error("delete_file", {{"path", "node_modules/x/index.js"}}),
            "delete denied on desktop: node_modules contents");
  // The protected name is recognised in a subfolder too, not just at the workspace root.
  write("src/.env", "");
  EXPECT_EQ(error("delete_file", {{"path", "src/.env"}}),
            "Kestrovale blocks delete on protected files: environment file");
  EXPECT_TRUE(fs::exists(root() / "yarn.lock"));
  EXPECT_EQ(error("delete_file", {{"path", "gone.txt"}}), "file not found or not readable");
}

}  // namespace
}  // namespace kestrovale::app::commands::tools
