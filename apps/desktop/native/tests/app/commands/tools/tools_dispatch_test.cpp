/*
 * Calls tools by name with hand-written JSON and checks how a call is decoded: which names are
 * known, how a malformed argument record is worded in the error, and which keys, aliases, defaults
 * and positional arrays are accepted. The calls go through run, error and result, inherited from
 * the workspace fixture. Error texts are compared whole, so changing one character of a message
 * breaks a test. The last test also carries state from call to call: its edits build on the file
 * written at its start.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/commands/tools/tool_workspace.h"

namespace kestrovale::app::commands::tools {
namespace {

using json = nlohmann::ordered_json;

class ToolsDispatchTest : public ToolWorkspaceTest {};

TEST_F(ToolsDispatchTest, AnswersUnsupportedForNamesOutsideTheTwentyThree) {
  // The near misses of read_file differ by one capital or one outer space, which pins exact
  // matching: neither trimming nor case folding may be added to the lookup.
  for (const char* name : {"read_File", " read_file", "read_file ", "terminal_exec", "mcp:x",
                           "git_log", "git_branch", "browser_navigate", ""}) {
    SCOPED_TRACE(name);
    // The name is pasted into the JSON text unescaped, so a name with a quote or backslash added
    // to the list would make json::parse throw instead of being compared.
    EXPECT_EQ(run(name, json::object()),
              json::parse(R"({"success": false, "error": "unsupported tool: )" + std::string(name) +
                          "\"}"));
  }
}

TEST_F(ToolsDispatchTest, ReportsRecordFailuresWithTheToolsPrefix) {
  struct Case {
    const char* tool;
    const char* args;
    const char* want;
  };
  // An array fills the fields by position: in ["a", "b"] the "a" becomes path and "b" then fails
  // as the number start_line, while a fourth element is refused because the record has three. Two
  // spellings of one field count as a duplicate even when the second value is null, as with
  // sourcePath. execute_command reports RunCommandArgs, the record's name rather than the tool's
  // own.
  const Case cases[] = {
      {"read_file", "null",
       "invalid args for read_file: invalid type: null, expected struct ReadFileArgs"},
      {"read_file", "[]",
       "invalid args for read_file: invalid length 0, expected struct ReadFileArgs with 3 "
       "elements"},
      {"read_file", R"(["a", "b"])",
       R"(invalid args for read_file: invalid type: string "b", expected usize)"},
      {"read_file", R"(["a", 1, 2, 3])",
       "invalid args for read_file: invalid length 4, expected fewer elements in array"},
      {"read_file", R"({"path": "a", "start_line": -1})",
       "invalid args for read_file: invalid value: integer `-1`, expected usize"},
      {"read_file", R"({"path": "a", "end_line": 1.5})",
       "invalid args for read_file: invalid type: floating point `1.5`, expected usize"},
      {"run_command", R"({"command": "x", "timeout_ms": 1, "timeoutMs": 2})",
       "invalid args for run_command: duplicate field `timeout_ms`"},
      {"run_command", R"({"command": "x", "timeout_ms": -1})",
       "invalid args for run_command: invalid value: integer `-1`, expected u64"},
      {"execute_command", R"({"cmd": "ls"})",
       "invalid args for execute_command: missing field `command`"},
      {"execute_command", "null",
       "invalid args for execute_command: invalid type: null, expected struct RunCommandArgs"},
      {"search_replace", R"({"path": "a", "oldString": "x", "newString": "y"})",
       "invalid args for search_replace: missing field `old_string`"},
      {"insert_at_line", R"({"path": "a", "line": 1, "content": "x", "position": "After"})",
       "invalid args for insert_at_line: unknown variant `After`, expected `before` or `after`"},
      {"insert_at_line", R"({"path": "a", "line": 1, "content": "x", "position": 1})",
       "invalid args for insert_at_line: invalid type: integer `1`, expected string or map"},
      {"insert_at_line", "[]",
       "invalid args for insert_at_line: invalid length 0, expected struct InsertAtLineArgs with "
       "4 elements"},
      {"get_file_info", R"({"path": "a", "include_content": null})",
       "invalid args for get_file_info: invalid type: null, expected a boolean"},
      {"create_file", R"({"path": "a"})", "invalid args for create_file: missing field `content`"},
      {"git_commit", R"({"message": "m", "files": "a"})",
       R"(invalid args for git_commit: invalid type: string "a", expected a sequence)"},
      {"git_push", R"({"setUpstream": true, "set_upstream": false})",
       "invalid args for git_push: duplicate field `set_upstream`"},
      {"copy_file", R"({"source": "a", "sourcePath": null})",
       "invalid args for copy_file: duplicate field `sourcePath`"},
  };
  for (const Case& c : cases) {
    // The rows have no names, so the expected text identifies the one that failed.
    SCOPED_TRACE(c.want);
    EXPECT_EQ(error(c.tool, json::parse(c.args)), c.want);
  }
}

TEST_F(ToolsDispatchTest, ReadsKeysAliasesDefaultsAndArrays) {
  write("a.txt", "1\n2\n3\n4\n5\n6\n");
  // startLine is no key of read_file: the whole file is read.
  EXPECT_EQ(result("read_file", {{"path", "a.txt"}, {"startLine", 5}})["truncated"], false);
  EXPECT_EQ(result("read_file", json::array({"a.txt"}))["content"], "1\n2\n3\n4\n5\n6\n");
  // The elements stand for path, start_line and end_line. Both ends are included, so 2 and 3 give
  // two lines, and the newline after the last one is left off.
  EXPECT_EQ(result("read_file", json::array({"a.txt", 2, 3}))["content"], "2\n3");
  // Null counts as absent for this optional number, unlike the null include_content in the
  // failures above, which is refused.
  EXPECT_EQ(result("read_file", {{"path", "a.txt"}, {"start_line", nullptr}})["truncated"], false);
  EXPECT_EQ(result("list_files", json::object())["path"], ".");
  EXPECT_EQ(
      result("get_file_info", {{"path", "a.txt"}, {"includeContent", true}})["contentPreview"],
      "1\n2\n3\n4\n5\n6\n");
  // Only createDirectories is a key: create_directories is ignored and the default true holds.
  EXPECT_EQ(result("create_file",
                   {{"path", "x/y.txt"}, {"content", ""}, {"create_directories", false}})["path"],
            "x/y.txt");
  EXPECT_EQ(result("insert_at_line", {{"path", "a.txt"}, {"line", 1}, {"content", "0"}})["line"],
            1);
  EXPECT_EQ(result("search_replace", {{"path", "a.txt"},
                                      {"old_string", "6"},
                                      {"new_string", "six"},
                                      {"replaceAll", true}})["replacements"],
            1);
  // Both edits reached the disk in order: 0 was put ahead of the six lines, then the 6 became six.
  EXPECT_EQ(read("a.txt"), "0\n1\n2\n3\n4\n5\nsix\n");
}

}  // namespace
}  // namespace kestrovale::app::commands::tools
