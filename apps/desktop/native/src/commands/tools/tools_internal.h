// Shared by the .cpp files of the tools family: the outcome of a tool, the dispatcher, the tools
// themselves and the guards every file tool applies. Everything here blocks on the file system and
// runs on the calling exec_tool's own thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/launcher.h"
#include "os/result.h"
#include "os/utf8.h"
#include "src/commands/tools/tools_args.h"
#include "src/workspace/paths.h"

namespace kestrovale::app::commands::tools {

// `workspace::` in this family means the workspace paths, never the workspace command family
// (kestrovale::app::commands::workspace), whichever of the two an including file has seen first.
namespace workspace = app::workspace;

// A tool's outcome: its result object, or one error text (the error's kind carries no meaning
// for the caller).
using ToolOutcome = os::Result<nlohmann::ordered_json>;

// The answer of exec_tool: {"success": true, "result": ...} or {"success": false, "error": ...}.
nlohmann::ordered_json to_tool_exec_result(const ToolOutcome& outcome);

// Runs the tool `name` (compared byte for byte) on `args` inside the workspace `root`, which is
// opened once for the whole call.
ToolOutcome dispatch_tool(std::string_view root, std::string_view name,
                          const nlohmann::ordered_json& args);

// "invalid args for <tool>: <the reader's text>".
os::Error invalid_args(std::string_view tool, const os::Error& reader_error);

// True for the three names of the terminal tool.
bool is_terminal_tool(std::string_view name);

// ---------------------------------------------------------------------------------------------
// Guards (tools_guards.cpp).

// The size limit of every file the tools read or write, inclusive.
inline constexpr std::uint64_t kMaxToolFileBytes = 2 * 1024 * 1024;

// Texts that several of the tools' files raise.
inline constexpr std::string_view kOutsideWorkspace = "path is outside the workspace";
inline constexpr std::string_view kCanonicalizeError = "workspace canonicalize error: {}";
inline constexpr std::string_view kFileNotFound = "file not found or not readable";
inline constexpr std::string_view kMetadataError = "metadata error: {}";
inline constexpr std::string_view kNotRegularFile = "path is not a regular file";
inline constexpr std::string_view kCreateParentsFailed = "failed to create parent directories: {}";
inline constexpr std::string_view kDeleteDenied = "delete denied on desktop: {}";
// Operation words of the protected-file refusal that several files use.
inline constexpr std::string_view kRead = "read";
inline constexpr std::string_view kWrite = "write";

// A failed tool with `text`.
os::Error tool_error(std::string text);
// A failed tool with `pattern`, whose one "{}" is filled with `text`.
os::Error tool_error(std::string_view pattern, std::string_view text);

// The reason label when the resolved absolute `path` looks like it holds credentials or secrets:
// "environment file", "credential file", "private key or certificate file", "credential
// configuration path" or "sensitive filename".
std::optional<std::string_view> check_sensitive_tool_path(const std::filesystem::path& path);

// The reason label when `path` must not be deleted, moved or copied onto: "project manifest / lock
// file", ".git internals" or "node_modules contents".
std::optional<std::string_view> check_protected_write_path(const std::filesystem::path& path);

// True for the entry names that listings and searches skip (".git", "node_modules", ...).
bool is_ignored_entry_name(const std::filesystem::path& name);

// A resolver failure in the tools' words; `not_found` is the tool's own text for NotFound.
os::Error resolver_failure(const os::Error& error, std::string_view not_found);

// What a listing, search, terminal command or git tool works on: the workspace root itself when
// the trimmed `path` is blank or ".", otherwise `path` resolved inside the workspace. Failures
// keep the resolver's kind and carry the tool's words: `outside` for Denied, `not_found` for
// NotFound, and for a root that could not be opened (Io) "workspace canonicalize error: ..." or,
// with a path given, "IO error: ...".
os::Result<workspace::WorkspacePath> resolve_tool_folder(const workspace::WorkspaceRoot& root,
                                                         std::string_view path,
                                                         std::string_view outside,
                                                         std::string_view not_found);

// "Kestrovale blocks <operation> on protected files: <label>" when `path` is sensitive.
std::optional<os::Error> refuse_sensitive(const std::filesystem::path& path,
                                          std::string_view operation);

// "<prefix><size> bytes); max is 2097152 bytes", e.g. with the prefix "file is too large (".
os::Error too_large(std::string_view prefix, std::uint64_t size);

// The path shown in results: relative to the canonical root, else `argument` as given.
std::string display_path(const workspace::WorkspacePath& path, std::string_view argument);
std::string display_path(const std::filesystem::path& path, const std::filesystem::path& root,
                         std::string_view argument);

// The whole regular file at `path` as UTF-8 text, in the tools' words: "metadata error: ...",
// "path is not a regular file" (also for a FIFO, socket or device), the `limit` with the message
// prefix "file is too large (" when a limit is given, and "read failed: ...".
os::Result<std::string> read_text_file(const workspace::WorkspacePath& path,
                                       std::optional<std::uint64_t> limit);

using os::trim_unicode_whitespace;

// ---------------------------------------------------------------------------------------------
// The file reading tools (tools_read.cpp).

ToolOutcome read_file_tool(const workspace::WorkspaceRoot& root, const ReadFileArgs& args);
ToolOutcome list_files_tool(const workspace::WorkspaceRoot& root, const ListFilesArgs& args);
ToolOutcome get_file_info_tool(const workspace::WorkspaceRoot& root, const GetFileInfoArgs& args);
ToolOutcome file_exists_tool(const workspace::WorkspaceRoot& root, const FileExistsArgs& args);

// Lines `start_line`..`end_line` (1-based, inclusive; a start of 0 counts as 1) joined by "\n";
// the text unchanged when neither bound is given.
std::string select_line_range(std::string_view text, std::optional<std::size_t> start_line,
                              std::optional<std::size_t> end_line);

// ---------------------------------------------------------------------------------------------
// The file editing tools (tools_edit.cpp).

ToolOutcome create_file_tool(const workspace::WorkspaceRoot& root, const CreateFileArgs& args);
ToolOutcome update_file_tool(const workspace::WorkspaceRoot& root, const UpdateFileArgs& args);
ToolOutcome search_replace_tool(const workspace::WorkspaceRoot& root,
                                const SearchReplaceArgs& args);
ToolOutcome insert_at_line_tool(const workspace::WorkspaceRoot& root, const InsertAtLineArgs& args);
ToolOutcome delete_file_tool(const workspace::WorkspaceRoot& root, const DeleteFileArgs& args);

// ---------------------------------------------------------------------------------------------
// The terminal tool (tools_terminal.cpp).

// Receives a terminal command's output while it runs, one read at a time: the stream name
// ("stdout" or "stderr") and the read cut into pieces of at most 4,096 bytes, in order. Each
// piece is decoded by itself as UTF-8 (a character split between two pieces becomes U+FFFD in
// both), as append_chunk_json writes it. Called on the thread that runs the command.
using ChunkSink =
    std::function<void(std::string_view stream, std::span<const std::string_view> pieces)>;

// Appends `piece` decoded by itself as UTF-8 (U+FFFD for what is not), as a JSON string literal.
void append_chunk_json(std::string& out, std::string_view piece);

// The trimmed command when the screen lets it through; otherwise the refusal ("command is empty",
// "command denied on desktop: ...").
os::Result<std::string> screen_terminal_command(std::string_view command);

// The canonical folder a terminal command or git tool runs in: the workspace root when `dir` is
// absent, blank or "."; otherwise `dir` resolved inside the workspace.
os::Result<std::filesystem::path> resolve_working_dir(const workspace::WorkspaceRoot& root,
                                                      const std::optional<std::string>& dir);

// A captured stream as answered: decoded with U+FFFD for invalid sequences, and when bytes were
// dropped beyond the cap, a line telling how many; the flag says whether that happened.
std::pair<std::string, bool> cap_command_output(const os::CapturedOutput& capture);

// Runs a screened command with /bin/sh -c in its working folder and blocks until it has ended
// (or was stopped at its time-out or through cancel_command) and its output is read. With a
// non-empty `request_id` the run can be cancelled under that id meanwhile. A non-zero exit,
// time-out or cancellation is still a successful outcome.
ToolOutcome run_terminal_command(const workspace::WorkspaceRoot& root, const RunCommandArgs& args,
                                 const ChunkSink& sink, const std::string& request_id);

// Stops every command running under `request_id` by force; does not wait for their end. Any
// thread.
ToolOutcome cancel_command(const std::string& request_id);

// How many commands run under `request_id` and can be cancelled now.
std::size_t terminal_runs_for_testing(const std::string& request_id);

// Lets terminal commands run again after stop_terminal_commands (tools.h), which otherwise stops
// every later command for the rest of the process.
void resume_terminal_commands_for_testing();

// ---------------------------------------------------------------------------------------------
// The copy, move and folder tools (tools_transfer.cpp).

ToolOutcome copy_file_tool(const workspace::WorkspaceRoot& root, const CopyFileArgs& args);
ToolOutcome move_file_tool(const workspace::WorkspaceRoot& root, const MoveFileArgs& args);
ToolOutcome create_directory_tool(const workspace::WorkspaceRoot& root,
                                  const CreateDirectoryArgs& args);
ToolOutcome delete_directory_tool(const workspace::WorkspaceRoot& root,
                                  const DeleteDirectoryArgs& args);

// ---------------------------------------------------------------------------------------------
// Search in files (tools_search.cpp).

ToolOutcome search_in_files_tool(const workspace::WorkspaceRoot& root,
                                 const SearchInFilesArgs& args);
// The same with `workers` threads searching the files of a folder tree (at least one); the
// answer does not depend on their number.
ToolOutcome search_in_files_tool(const workspace::WorkspaceRoot& root,
                                 const SearchInFilesArgs& args, std::size_t workers);

// ---------------------------------------------------------------------------------------------
// The git tools (tools_git.cpp). Each runs git in its working folder inside the workspace, one
// child after another, with prompts off; nothing is streamed and nothing can be cancelled.

ToolOutcome git_status_tool(const workspace::WorkspaceRoot& root, const GitStatusArgs& args);
ToolOutcome git_diff_tool(const workspace::WorkspaceRoot& root, const GitDiffArgs& args);
ToolOutcome git_add_tool(const workspace::WorkspaceRoot& root, const GitAddArgs& args);
ToolOutcome git_commit_tool(const workspace::WorkspaceRoot& root, const GitCommitArgs& args);
ToolOutcome git_pull_tool(const workspace::WorkspaceRoot& root, const GitPullArgs& args);
ToolOutcome git_push_tool(const workspace::WorkspaceRoot& root, const GitPushArgs& args);

// The name of update_file's backup copy of `name`: "app.ts" → "app.ts.kvbak", "Makefile" →
// "Makefile..kvbak".
std::string backup_name(std::string_view name);

}  // namespace kestrovale::app::commands::tools
