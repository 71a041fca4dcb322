/*
 * Sends exec_tool calls through a Router and checks the answers at two levels. A tool that fails,
 * is unknown or cannot read its argument record still gives a successful call, whose text carries
 * success false and an error. A call whose own keys are missing or of the wrong type fails as a
 * whole, with the reason in the value. The fixture registers the tools commands on the router
 * before a test body runs, and both tests go through its call helper.
 */
#include "src/commands/tools/tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "support/route_call.h"
#include "support/temp_dir.h"

namespace kestrovale::app::commands::tools {
namespace {

using json = nlohmann::ordered_json;

using Answer = kestrovale::testing::RoutedAnswer;

class ExecToolTest : public ::testing::Test {
 protected:
  ExecToolTest() { register_tools_commands(router_); }

  Answer call(json payload) {
    return testing::run_call(router_, "exec_tool", std::move(payload),
                             {.answer_within = std::chrono::seconds(60)});
  }

  testing::TempDir workspace_;
  // Must stay above router_: members are built in declaration order and router_ takes its executor
  // from this one. On teardown the order reverses, so the router goes first.
  shell::runtime::Runtime runtime_{2};
  Router router_{std::make_shared<shell::StateRegistry>(), nullptr, runtime_.executor()};
};

// The answer as the page receives it: keys in the records' order, result and error only when
// there is one.
TEST_F(ExecToolTest, AnswersEveryToolOutcomeAsAToolExecResultText) {
  // The stream is a temporary that closes at the end of the statement, so the five bytes are
  // written out before a tool reads the file.
  std::ofstream(workspace_.path() / "a.txt") << "hello";
  struct Case {
    const char* name;
    const char* tool;
    // Sent as it stands, so a row can hold null: the key args is then present, the call is
    // accepted, and it is the tool that rejects the record.
    json args;
    const char* want;
  };
  const Case cases[] = {
      {"ReadFile",
       "read_file",
       {{"path", "a.txt"}},
       R"({"success":true,"result":{"path":"a.txt","content":"hello","lineCount":1,)"
       R"("truncated":false}})"},
      {"FileExists",
       "file_exists",
       {{"path", "a.txt"}},
       R"({"success":true,"result":{"path":"a.txt","exists":true,"type":"file"}})"},
      {"CreateFile",
       "create_file",
       {{"path", "b.txt"}, {"content", "hi"}},
       R"({"success":true,"result":{"path":"b.txt","size":2}})"},
      {"GitStatusOutsideARepository", "git_status", json::object(),
       R"({"success":true,"result":{"status":"","branch":null,"upstream":null,"ahead":null,)"
       R"("behind":null,"isGitRepository":false,"repositoryRoot":null,"message":"Selected )"
       R"(workspace is not a Git repository. Open a folder inside a Git repo or initialize this )"
       R"(folder with git init."}})"},
      {"UnknownTool",
       "read_File",
       {{"path", "a.txt"}},
       R"({"success":false,"error":"unsupported tool: read_File"})"},
      {"UnreadableRecord", "read_file", nullptr,
       R"({"success":false,"error":"invalid args for read_file: invalid type: null, expected )"
       R"(struct ReadFileArgs"})"},
      {"MissingFile",
       "read_file",
       {{"path", "missing.txt"}},
       R"({"success":false,"error":"file not found or not readable"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = call({{"requestId", "r1"},
                                {"workspace", workspace_.path().string()},
                                {"name", c.tool},
                                {"args", c.args}});
    // Holds for the failing rows too, because a tool's failure shows only in the text.
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, c.want);
  }
}

TEST_F(ExecToolTest, FailsTheCallOnlyWhenItsOwnArgumentsCannotBeRead) {
  const Answer no_args = call({{"requestId", ""}, {"workspace", "/w"}, {"name", "read_file"}});
  EXPECT_FALSE(no_args.ok);
  EXPECT_EQ(no_args.value,
            "invalid args `args` for command `exec_tool`: command exec_tool missing required key "
            "args");
  // An args value of 1 is no record for a tool, yet the answer complains about the name alone.
  const Answer bad_name = call({{"requestId", ""}, {"workspace", "/w"}, {"name", 5}, {"args", 1}});
  EXPECT_FALSE(bad_name.ok);
  EXPECT_EQ(bad_name.value,
            "invalid args `name` for command `exec_tool`: invalid type: integer `5`, expected a "
            "string");
  const Answer no_id = call({{"workspace", "/w"}, {"name", "read_file"}, {"args", nullptr}});
  EXPECT_FALSE(no_id.ok);
  EXPECT_EQ(no_id.value,
            "invalid args `requestId` for command `exec_tool`: command exec_tool missing required "
            "key requestId");
}

}  // namespace
}  // namespace kestrovale::app::commands::tools
