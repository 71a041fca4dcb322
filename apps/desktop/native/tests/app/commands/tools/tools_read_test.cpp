/*
 * Exercises the tools that read a workspace by calling them by name with JSON arguments and
 * comparing the JSON they answer. Most tests first write files below the fixture's root, then
 * expect either a result or an error text. The expected objects are ordered JSON, so comparing a
 * whole object also fixes the order of its keys. Two tests leave the fixture aside: one needs a
 * workspace folder with a name of its own, the other calls the line selection directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>

#include "app/commands/tools/tool_workspace.h"

namespace kestrovale::app::commands::tools {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

class ReadToolsTest : public ToolWorkspaceTest {};

TEST_F(ReadToolsTest, ReadFileReturnsTheTextOrTheSelectedLines) {
  write("crlf.txt", "a\r\nb\r\nc\r\nd");
  // Without a range the text comes back byte for byte, CRLF included. Three line breaks and a last
  // line without one make four lines.
  EXPECT_EQ(result("read_file", {{"path", "crlf.txt"}}), json({{"path", "crlf.txt"},
                                                               {"content", "a\r\nb\r\nc\r\nd"},
                                                               {"lineCount", 4},
                                                               {"truncated", false}}));
  // A range splits the text into lines and joins the chosen ones with "\n", so the "\r" is gone.
  // lineCount still counts the whole file, and truncated says that lines were left out.
  EXPECT_EQ(
      result("read_file", {{"path", "crlf.txt"}, {"start_line", 2}, {"end_line", 3}}),
      json({{"path", "crlf.txt"}, {"content", "b\nc"}, {"lineCount", 4}, {"truncated", true}}));
  EXPECT_EQ(result("read_file", {{"path", "crlf.txt"}, {"start_line", 0}})["content"],
            "a\nb\nc\nd");
  write("src/empty.txt", "");
  // A backslash in the argument works as a separator and the answer names the path with "/". An
  // empty file has zero lines, not one.
  EXPECT_EQ(
      result("read_file", {{"path", "src\\empty.txt"}}),
      json({{"path", "src/empty.txt"}, {"content", ""}, {"lineCount", 0}, {"truncated", false}}));
}

// The folders that hold the workspace protect nothing in it; what lies below its root is judged
// as in any workspace.
TEST(ProtectedWordsAboveTheWorkspaceTest, ProtectNothingInsideIt) {
  testing::TempDir dir;
  const fs::path service = fs::canonical(dir.path()) / "token-service";
  fs::create_directories(service / "config" / "secrets");
  std::ofstream(service / "notes.txt") << "notes";
  std::ofstream(service / "deploy-token.txt") << "t";
  std::ofstream(service / "config" / "secrets" / "prod.yml") << "notes";
  // Calls the dispatcher directly, with this folder as the workspace root. The answer holds
  // "result" on success and "error" on refusal.
  const auto run = [&service](std::string_view name, const json& args) {
    return to_tool_exec_result(dispatch_tool(service.string(), name, args));
  };

  EXPECT_EQ(run("read_file", {{"path", "notes.txt"}})["result"]["content"], "notes");
  EXPECT_EQ(run("read_file", {{"path", "deploy-token.txt"}})["error"],
            "Kestrovale blocks read on protected files: sensitive filename");
  EXPECT_EQ(run("read_file", {{"path", "config/secrets/prod.yml"}})["error"],
            "Kestrovale blocks read on protected files: credential configuration path");
  // The listing names config but neither config/secrets nor prod.yml below it, so a sensitive
  // folder hides its contents too. deploy-token.txt is left out for its file name.
  const json listing = run("list_files", {{"path", "."}, {"recursive", true}});
  std::set<std::string> listed;
  for (const json& entry : listing["result"]["files"]) listed.insert(entry["path"]);
  EXPECT_EQ(listed, (std::set<std::string>{"config", "notes.txt"}));
  // prod.yml holds "notes" as well, so a single match proves that the search does not read below
  // config/secrets.
  const json found = run("search_in_files", {{"query", "notes"}})["result"]["matches"];
  ASSERT_EQ(found.size(), 1u) << found.dump();
  EXPECT_EQ(found[0]["file"], "notes.txt");
  // The folder src does not exist yet, so this also shows that create_file makes the parent
  // folder.
  EXPECT_EQ(run("create_file", {{"path", "src/new.ts"}, {"content", "x"}})["success"], true);
}

TEST(SelectLineRangeTest, CountsFromOneAndSelectsNothingOutsideTheText) {
  struct Case {
    std::optional<std::size_t> start;
    std::optional<std::size_t> end;
    const char* want;
  };
  // With neither bound the text is returned untouched, with its "\r" and final line break. With
  // either bound the lines are joined anew: {1, none} gives "a\nb\nc". A start past the end, an
  // end of 0 or a start after the end select nothing, while an end of 99 stops at the last line.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "a\nb\r\nc\n"},
      {1, std::nullopt, "a\nb\nc"},
      {2, 2, "b"},
      {std::nullopt, 0, ""},
      {5, std::nullopt, ""},
      {3, 2, ""},
      {2, 99, "b\nc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select_line_range("a\nb\r\nc\n", c.start, c.end), c.want);
  }
}

TEST_F(ReadToolsTest, ReadFileRefusesWhatItMustNotRead) {
  // The limit is inclusive: 2097152 bytes are read, and one byte more is refused with both sizes
  // in the message.
  write("big.txt", std::string(kMaxToolFileBytes, 'x'));
  EXPECT_EQ(result("read_file", {{"path", "big.txt"}})["content"].get<std::string>().size(),
            kMaxToolFileBytes);
  write("big.txt", std::string(kMaxToolFileBytes + 1, 'x'));
  EXPECT_EQ(error("read_file", {{"path", "big.txt"}}),
            "file is too large (2097153 bytes); max is 2097152 bytes");
  // The byte 0x89 cannot begin a UTF-8 character, so the file is refused, not returned with
  // replacement characters.
  write("image.png", "\x89PNG\r\n\x1a\n\xff");
  EXPECT_EQ(error("read_file", {{"path", "image.png"}}),
            "read failed: stream did not contain valid UTF-8");
  // Opening a pipe that has no writer can block the reader, so the refusal has to rest on the file
  // type, not on a read.
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(error("read_file", {{"path", "pipe"}}), "path is not a regular file");
  // The root itself gets a different message from a folder below it.
  EXPECT_EQ(error("read_file", {{"path", "."}}), "file not found or not readable");
  fs::create_directory(root() / "dir");
  EXPECT_EQ(error("read_file", {{"path", "dir"}}), "path is not a regular file");
  write("src/.ENV", "KEY=1");
  EXPECT_EQ(error("read_file", {{"path", "src/.ENV"}}),
            "Kestrovale blocks read on protected files: environment file");
  // An absolute path is refused even when it leads to a file inside the workspace.
  EXPECT_EQ(error("read_file", {{"path", (root() / "big.txt").string()}}),
            "path is outside the workspace");
  // Here the workspace root is what is missing, so the system's own error text comes back instead
  // of a message about the file.
  EXPECT_EQ(
      to_tool_exec_result(
          dispatch_tool((root() / "gone").string(), "read_file", {{"path", "a.txt"}})),
      json({{"success", false}, {"error", "IO error: No such file or directory (os error 2)"}}));
}

TEST_F(ReadToolsTest, ListFilesListsTheFolderWithoutSkippedSensitiveOrLinkedEntries) {
  write("a.txt", "a");
  write(".env", "K=1");
  write("src/main.ts", "m");
  // Each skipped folder gets a file, so a listing that went into one would have something extra to
  // show.
  for (const char* skipped : {".git", "node_modules", "dist", "build", ".next", "target"}) {
    write(std::string(skipped) + "/inside.txt", "x");
  }
  write(".DS_Store", "");
  fs::create_symlink(root() / "a.txt", root() / "link.txt");

  // The path is trimmed before use, and the answer carries the trimmed form.
  const json listing = result("list_files", {{"path", " . "}});
  EXPECT_EQ(listing["path"], ".");
  EXPECT_EQ(listing["truncated"], false);
  // The matcher accepts these two entries in either order and nothing else, which rules out .env,
  // the link and the skipped names. Without "recursive", main.ts is not listed.
  EXPECT_THAT(listing["files"],
              ::testing::UnorderedElementsAre(
                  json({{"name", "a.txt"}, {"type", "file"}, {"path", "a.txt"}}),
                  json({{"name", "src"}, {"type", "directory"}, {"path", "src"}})));

  const json tree = result("list_files", {{"path", "."}, {"recursive", true}});
  EXPECT_THAT(
      tree["files"],
      ::testing::Contains(json({{"name", "main.ts"}, {"type", "file"}, {"path", "src/main.ts"}})));
  // The three entries are a.txt, src and src/main.ts. The count shows that the recursive walk
  // skips the same entries.
  EXPECT_EQ(tree["files"].size(), 3u);

  EXPECT_EQ(result("list_files", {{"path", "src"}})["path"], "src");
  // A missing folder is a successful answer with exists false and its own set of keys. Only a
  // target of the wrong kind or outside the workspace is an error.
  EXPECT_EQ(result("list_files", {{"path", " nope "}}), json({{"operation", "list_files"},
                                                              {"path", "nope"},
                                                              {"exists", false},
                                                              {"files", json::array()}}));
  EXPECT_EQ(error("list_files", {{"path", "a.txt"}}), "target is not a directory");
  EXPECT_EQ(error("list_files", {{"path", "../x"}}), "path is outside the workspace");
}

TEST_F(ReadToolsTest, ListFilesStopsAtATousandEntriesAndEightLevels) {
  for (int i = 0; i < 1200; ++i) write("many/f" + std::to_string(i), "");
  const json many = result("list_files", {{"path", "many"}});
  EXPECT_EQ(many["files"].size(), 1000u);
  EXPECT_EQ(many["truncated"], true);

  // Levels count from the listed folder "1": its child 2 is on level one and 9 on level eight. So
  // 9 is still listed, but at9.txt inside it would be on level nine and is not.
  write("1/2/3/4/5/6/7/8/at8.txt", "");
  write("1/2/3/4/5/6/7/8/9/at9.txt", "");
  const json tree = result("list_files", {{"path", "1"}, {"recursive", true}});
  std::set<std::string> paths;
  for (const json& entry : tree["files"]) paths.insert(entry["path"].get<std::string>());
  EXPECT_TRUE(paths.contains("1/2/3/4/5/6/7/8/9"));
  EXPECT_FALSE(paths.contains("1/2/3/4/5/6/7/8/9/at9.txt"));
}

TEST_F(ReadToolsTest, GetFileInfoDescribesFilesAndFolders) {
  write("text.txt", std::string(600, 'z'));
  // Mode 0444 takes away every write bit, which is what "readonly" reports below.
  ASSERT_EQ(::chmod((root() / "text.txt").c_str(), 0444), 0);
  const json info = result("get_file_info", {{"path", "text.txt"}, {"include_content", true}});
  EXPECT_EQ(info["path"], "text.txt");
  EXPECT_EQ(info["name"], "text.txt");
  EXPECT_EQ(info["type"], "file");
  EXPECT_EQ(info["size"], 600);
  EXPECT_EQ(info["readonly"], true);
  // The preview stops after 500 of the 600 characters, while size gives the whole file.
  EXPECT_EQ(info["contentPreview"], std::string(500, 'z'));
  EXPECT_THAT(info["modified"].get<std::string>(), ::testing::EndsWith("+00:00"));

  write("binary.bin", "\xff\xfe");
  // Bytes that are not UTF-8 give a null preview, not an error, so the other details stay
  // available. A folder answers the same way.
  EXPECT_EQ(result("get_file_info",
                   {{"path", "binary.bin"}, {"include_content", true}})["contentPreview"],
            nullptr);
  fs::create_directory(root() / "dir");
  const json folder = result("get_file_info", {{"path", "dir"}, {"include_content", true}});
  EXPECT_EQ(folder["type"], "directory");
  EXPECT_EQ(folder["contentPreview"], nullptr);
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(error("get_file_info", {{"path", "pipe"}}), "path is not a regular file or directory");
  EXPECT_EQ(error("get_file_info", {{"path", "none"}}), "file or directory not found");
}

TEST_F(ReadToolsTest, FileExistsAnswersForMissingPathsAndRefusesEscapes) {
  write("a.txt", "a");
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(result("file_exists", {{"path", "a.txt"}}),
            json({{"path", "a.txt"}, {"exists", true}, {"type", "file"}}));
  EXPECT_EQ(result("file_exists", {{"path", "pipe"}})["type"], "other");
  // The parent folders are missing too, and this is still a plain "does not exist" and not an
  // error.
  EXPECT_EQ(result("file_exists", {{"path", "new/dir/b.txt"}}),
            json({{"path", "new/dir/b.txt"}, {"exists", false}, {"type", nullptr}}));
  EXPECT_EQ(error("file_exists", {{"path", ""}}), "invalid path for file_exists");
  EXPECT_EQ(error("file_exists", {{"path", "/etc/hosts"}}), "path is outside the workspace");
  // This path would lead back to a.txt in the root, yet it is refused: a ".." part is enough.
  EXPECT_EQ(error("file_exists", {{"path", "a/../a.txt"}}), "path is outside the workspace");
  // No such file was written, so the refusal comes from the name alone and does not tell whether
  // the file exists.
  EXPECT_EQ(error("file_exists", {{"path", "keys/id_rsa"}}),
            "Kestrovale blocks existence checks on protected files: credential file");
}

}  // namespace
}  // namespace kestrovale::app::commands::tools
