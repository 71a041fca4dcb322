// Shared by the .cpp files of the tools family: the outcome of a tool, the dispatcher, the tools
// themselves and the guards every file tool applies. Everything here blocks on the file system and
// runs on the calling exec_tool's own thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.h"
#include "os/utf8.h"
#include "src/commands/tools_args.h"
#include "src/workspace/paths.h"

namespace kestrovale::app::commands::tools {

// A tool's outcome: its result object, or one error text (the error's kind carries no meaning
// for the caller).
using ToolOutcome = os::Result<nlohmann::json>;

// The answer of exec_tool: {"success": true, "result": ...} or {"success": false, "error": ...}.
nlohmann::json to_tool_exec_result(const ToolOutcome& outcome);

// Runs the tool `name` (compared byte for byte) on `args` inside the workspace `root`.
ToolOutcome dispatch_tool(std::string_view root, std::string_view name, const nlohmann::json& args);

// ---------------------------------------------------------------------------------------------
// Guards (tools_guards.cpp).

// The size limit of every file the tools read or write, inclusive.
inline constexpr std::uint64_t kMaxToolFileBytes = 2 * 1024 * 1024;

// A failed tool with `text`.
os::Error tool_error(std::string text);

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
os::Result<std::string> read_text_file(const std::filesystem::path& path,
                                       std::optional<std::uint64_t> limit);

using os::trim_unicode_whitespace;

// ---------------------------------------------------------------------------------------------
// The file reading tools (tools_read.cpp).

ToolOutcome read_file_tool(std::string_view root, const ReadFileArgs& args);
ToolOutcome list_files_tool(std::string_view root, const ListFilesArgs& args);
ToolOutcome get_file_info_tool(std::string_view root, const GetFileInfoArgs& args);
ToolOutcome file_exists_tool(std::string_view root, const FileExistsArgs& args);

// Lines `start_line`..`end_line` (1-based, inclusive; a start of 0 counts as 1) joined by "\n";
// the text unchanged when neither bound is given.
std::string select_line_range(std::string_view text, std::optional<std::size_t> start_line,
                              std::optional<std::size_t> end_line);

// ---------------------------------------------------------------------------------------------
// The file editing tools (tools_edit.cpp).

ToolOutcome create_file_tool(std::string_view root, const CreateFileArgs& args);
ToolOutcome update_file_tool(std::string_view root, const UpdateFileArgs& args);
ToolOutcome search_replace_tool(std::string_view root, const SearchReplaceArgs& args);
ToolOutcome insert_at_line_tool(std::string_view root, const InsertAtLineArgs& args);
ToolOutcome delete_file_tool(std::string_view root, const DeleteFileArgs& args);

// The name of update_file's backup copy of `name`: "app.ts" → "app.ts.kvbak", "Makefile" →
// "Makefile..kvbak".
std::string backup_name(std::string_view name);

}  // namespace kestrovale::app::commands::tools
