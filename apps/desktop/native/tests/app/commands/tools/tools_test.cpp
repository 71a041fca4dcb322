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

  json tool_call(const std::string& name, json args) {
    const Answer answer = call({{"requestId", "r1"},
                                {"workspace", workspace_.path().string()},
                                {"name", name},
                                {"args", std::move(args)}});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value;
  }

  testing::TempDir workspace_;
  shell::runtime::Runtime runtime_{2};
  Router router_{std::make_shared<shell::StateRegistry>(), nullptr, runtime_.executor()};
};

TEST_F(ExecToolTest, AnswersEveryToolOutcomeAsAToolExecResult) {
  std::ofstream(workspace_.path() / "a.txt") << "hello";
  EXPECT_EQ(
      tool_call("read_file", {{"path", "a.txt"}}),
      json({{"success", true},
            {"result",
             {{"path", "a.txt"}, {"content", "hello"}, {"lineCount", 1}, {"truncated", false}}}}));
  EXPECT_EQ(tool_call("read_File", {{"path", "a.txt"}}),
            json({{"success", false}, {"error", "unsupported tool: read_File"}}));
  EXPECT_EQ(tool_call("read_file", nullptr),
            json({{"success", false},
                  {"error",
                   "invalid args for read_file: invalid type: null, expected struct "
                   "ReadFileArgs"}}));
  EXPECT_EQ(tool_call("read_file", {{"path", "missing.txt"}}),
            json({{"success", false}, {"error", "file not found or not readable"}}));
}

TEST_F(ExecToolTest, FailsTheCallOnlyWhenItsOwnArgumentsCannotBeRead) {
  const Answer no_args = call({{"requestId", ""}, {"workspace", "/w"}, {"name", "read_file"}});
  EXPECT_FALSE(no_args.ok);
  EXPECT_EQ(no_args.value,
            "invalid args `args` for command `exec_tool`: command exec_tool missing required key "
            "args");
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
