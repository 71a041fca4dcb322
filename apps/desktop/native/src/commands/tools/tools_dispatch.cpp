// dispatch_tool: the table of the 23 native tool names, each with its argument record.
#include <fmt/format.h>

#include <array>

#include "src/commands/tools/tools_internal.h"

namespace kestrovale::app::commands::tools {
namespace {

using json = nlohmann::ordered_json;

// Both templates go through fmt::runtime, which skips the compile-time check of the placeholders.
// A placeholder without a matching argument throws fmt::format_error at run time.
constexpr std::string_view kUnsupportedTool = "unsupported tool: {}";
constexpr std::string_view kInvalidArgs = "invalid args for {}: {}";

using Runner = ToolOutcome (*)(const workspace::WorkspaceRoot& root, std::string_view name,
                               const json& args);

// Reads `Args` from `args` and runs `tool` on it.
template <class Args, ToolOutcome (*tool)(const workspace::WorkspaceRoot&, const Args&)>
ToolOutcome run(const workspace::WorkspaceRoot& root, std::string_view name, const json& args) {
  // The parameter args does not hide the namespace args here: in a name before "::", lookup
  // considers namespaces and types, not variables.
  auto record = args::read<Args>(args);
  if (!record.has_value()) return invalid_args(name, record.error());
  return tool(root, *record);
}

// Reached only through dispatch_tool directly: exec_tool takes the terminal names itself, with a
// sink and a request id. Here nothing is streamed and the run cannot be cancelled.
ToolOutcome run_unattended(const workspace::WorkspaceRoot& root, std::string_view name,
                           const json& args) {
  // Three table rows share this runner, so an error carries the alias the caller used, taken from
  // name.
  auto record = args::read<RunCommandArgs>(args);
  if (!record.has_value()) return invalid_args(name, record.error());
  return run_terminal_command(root, *record, {}, {});
}

// The runner is a plain function pointer, which lets the table be constexpr. The template run
// gives each tool function, whatever its argument record, this one signature.
struct ToolEntry {
  std::string_view name;
  Runner runner;
};

// Keep the size in step with the rows. Too many rows do not compile; too few would leave entries
// with an empty name and a null runner, which an empty tool name would match.
constexpr std::array<ToolEntry, 23> kTools = {{
    {"read_file", run<ReadFileArgs, read_file_tool>},
    {"get_file_info", run<GetFileInfoArgs, get_file_info_tool>},
    {"file_exists", run<FileExistsArgs, file_exists_tool>},
    {"create_file", run<CreateFileArgs, create_file_tool>},
    {"update_file", run<UpdateFileArgs, update_file_tool>},
    {"search_replace", run<SearchReplaceArgs, search_replace_tool>},
    {"insert_at_line", run<InsertAtLineArgs, insert_at_line_tool>},
    {"delete_file", run<DeleteFileArgs, delete_file_tool>},
    {"copy_file", run<CopyFileArgs, copy_file_tool>},
    {"move_file", run<MoveFileArgs, move_file_tool>},
    {"create_directory", run<CreateDirectoryArgs, create_directory_tool>},
    {"delete_directory", run<DeleteDirectoryArgs, delete_directory_tool>},
    {"list_files", run<ListFilesArgs, list_files_tool>},
    {"search_in_files", run<SearchInFilesArgs, search_in_files_tool>},
    {"git_status", run<GitStatusArgs, git_status_tool>},
    {"git_diff", run<GitDiffArgs, git_diff_tool>},
    {"git_add", run<GitAddArgs, git_add_tool>},
    {"git_commit", run<GitCommitArgs, git_commit_tool>},
    {"git_pull", run<GitPullArgs, git_pull_tool>},
    {"git_push", run<GitPushArgs, git_push_tool>},
    {"run_terminal_command", run_unattended},
    {"run_command", run_unattended},
    {"execute_command", run_unattended},
}};

}  // namespace

// The result is a bare error, which the runners return directly as a failed ToolOutcome.
os::Error invalid_args(std::string_view tool, const os::Error& reader_error) {
  return tool_error(fmt::format(fmt::runtime(kInvalidArgs), tool, reader_error.text));
}

// These are the names bound to run_unattended in kTools, so a new alias has to be added in both
// places.
bool is_terminal_tool(std::string_view name) {
  return name == "run_terminal_command" || name == "run_command" || name == "execute_command";
}

// A tool that succeeds with a null value still yields a "result" key, holding null.
json to_tool_exec_result(const ToolOutcome& outcome) {
  if (outcome.has_value()) return json{{"success", true}, {"result", *outcome}};
  return json{{"success", false}, {"error", outcome.error().text}};
}

// Names are compared exactly, case included. The root is opened after a match, so an unknown name
// opens nothing. The temporary WorkspaceRoot lives until the runner returns, so a tool may use the
// reference during the call but must not keep it.
ToolOutcome dispatch_tool(std::string_view root, std::string_view name, const json& args) {
  for (const ToolEntry& tool : kTools) {
    // Opened once: every path of the call is reached beneath this one descriptor.
    if (tool.name == name) return tool.runner(workspace::WorkspaceRoot::open(root), name, args);
  }
  return tool_error(fmt::format(fmt::runtime(kUnsupportedTool), name));
}

}  // namespace kestrovale::app::commands::tools
