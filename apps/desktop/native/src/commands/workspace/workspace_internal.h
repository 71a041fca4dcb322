// Shared by the .cpp files of the workspace family: the registration of the file commands and of
// the TODO scan, and the scan itself for benchmarks.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "os/result.h"

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::workspace {

// workspace_list_files, workspace_read_file, workspace_write_file and read_dropped_file (tasks).
// Their file work runs on the blocking pool.
void register_workspace_file_commands(Router& router);

// workspace_scan_todos (task); the scan runs on the blocking pool.
void register_workspace_todo_commands(Router& router);

// Scans the folder `workspace` for TODO, FIXME, HACK and NOTE comments and answers the
// TodoScanResult {todos, summary}. Fails only when the folder cannot be canonicalised (with the
// OS error's text). Blocks on the file system for the whole walk.
os::Result<nlohmann::ordered_json> scan_workspace_todos(std::string_view workspace);

}  // namespace kestrovale::app::commands::workspace
