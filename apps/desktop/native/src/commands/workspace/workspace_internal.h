// Shared by the .cpp files of the workspace family: the registration of the worktree, checkpoint
// and file commands and of the TODO scan, which register_workspace_commands calls, and the scan
// itself for benchmarks.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "os/result.h"

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::workspace {

// workspace_create_worktree and workspace_remove_worktree (workspace_worktrees.cpp).
void register_worktree_commands(Router& router);

// workspace_create_checkpoint, workspace_checkpoint_restore_preview and
// workspace_checkpoint_restore_apply (workspace_checkpoints.cpp).
void register_checkpoint_commands(Router& router);

// workspace_list_files, workspace_read_file, workspace_write_file and read_dropped_file (tasks).
// Their file work runs on the blocking pool.
void register_workspace_file_commands(Router& router);

// workspace_scan_todos (task); the scan runs on the blocking pool.
void register_workspace_todo_commands(Router& router);

// Scans the folder `workspace` for TODO, FIXME, HACK and NOTE comments and answers the
// TodoScanResult {todos, summary}. Fails only when the folder cannot be canonicalised or opened
// (with the OS error's text). Blocks on the file system for the whole walk.
os::Result<nlohmann::ordered_json> scan_workspace_todos(std::string_view workspace);

}  // namespace kestrovale::app::commands::workspace
