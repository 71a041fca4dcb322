// dispatch_tool: the table of the 23 native tool names, each with its argument record.
#include <fmt/format.h>

#include <array>

#include "src/commands/tools_internal.h"

namespace kestrovale::app::commands::tools {
namespace {

using nlohmann::json;

constexpr std::string_view kUnsupportedTool = "unsupported tool: {}";
constexpr std::string_view kInvalidArgs = "invalid args for {}: {}";
constexpr std::string_view kNotAvailable = "tool not available in this build: {}";

using Runner = ToolOutcome (*)(std::string_view root, std::string_view name, const json& args);

// Reads `Args` from `args` and runs `tool` on it.
template <class Args, ToolOutcome (*tool)(std::string_view, const Args&)>
ToolOutcome run(std::string_view root, std::string_view name, const json& args) {
  auto record = args::read<Args>(args);
  if (!record.has_value()) {
    return tool_error(fmt::format(fmt::runtime(kInvalidArgs), name, record.error().text));
  }
  return tool(root, *record);
}

// The tools whose implementation is not part of this build yet: their arguments are still read,
// so a malformed record gets the same answer as it will later.
template <class Args>
ToolOutcome not_available(std::string_view, std::string_view name, const json& args) {
  auto record = args::read<Args>(args);
  if (!record.has_value()) {
    return tool_error(fmt::format(fmt::runtime(kInvalidArgs), name, record.error().text));
  }
  return tool_error(fmt::format(fmt::runtime(kNotAvailable), name));
}

struct ToolEntry {
  std::string_view name;
  Runner runner;
};

constexpr std::array<ToolEntry, 23> kTools = {{
    {"read_file", run<ReadFileArgs, read_file_tool>},
    {"get_file_info", run<GetFileInfoArgs, get_file_info_tool>},
    {"file_exists", run<FileExistsArgs, file_exists_tool>},
    {"create_file", run<CreateFileArgs, create_file_tool>},
    {"update_file", run<UpdateFileArgs, update_file_tool>},
    {"search_replace", run<SearchReplaceArgs, search_replace_tool>},
    {"insert_at_line", run<InsertAtLineArgs, insert_at_line_tool>},
    {"delete_file", run<DeleteFileArgs, delete_file_tool>},
    {"copy_file", not_available<CopyFileArgs>},
    {"move_file", not_available<MoveFileArgs>},
    {"create_directory", not_available<CreateDirectoryArgs>},
    {"delete_directory", not_available<DeleteDirectoryArgs>},
    {"list_files", run<ListFilesArgs, list_files_tool>},
    {"search_in_files", not_available<SearchInFilesArgs>},
    {"git_status", not_available<GitStatusArgs>},
    {"git_diff", not_available<GitDiffArgs>},
    {"git_add", not_available<GitAddArgs>},
    {"git_commit", not_available<GitCommitArgs>},
    {"git_pull", not_available<GitPullArgs>},
    {"git_push", not_available<GitPushArgs>},
    {"run_terminal_command", not_available<RunCommandArgs>},
    {"run_command", not_available<RunCommandArgs>},
    {"execute_command", not_available<RunCommandArgs>},
}};

}  // namespace

json to_tool_exec_result(const ToolOutcome& outcome) {
  if (outcome.has_value()) return json{{"success", true}, {"result", *outcome}};
  return json{{"success", false}, {"error", outcome.error().text}};
}

ToolOutcome dispatch_tool(std::string_view root, std::string_view name, const json& args) {
  for (const ToolEntry& tool : kTools) {
    if (tool.name == name) return tool.runner(root, name, args);
  }
  return tool_error(fmt::format(fmt::runtime(kUnsupportedTool), name));
}

}  // namespace kestrovale::app::commands::tools
