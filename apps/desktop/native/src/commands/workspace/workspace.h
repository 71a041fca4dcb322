// The workspace commands: opening a workspace folder through the native folder picker, cloning one
// of the connected GitHub account's repositories into a folder the user picks, listing, reading
// and saving the workspace's files, reading a file dropped onto the window, and the TODO scan.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "os/result.h"

namespace kestrovale::shell {
class DialogService;
}

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::workspace {

// Registers workspace_open and workspace_clone_git_repo, which hold their task until the folder
// picker of `dialogs` closes, and workspace_list_files, workspace_read_file, workspace_write_file,
// read_dropped_file and workspace_scan_todos, which do their file work on the blocking pool (all
// tasks).
void register_workspace_commands(Router& router, std::shared_ptr<shell::DialogService> dialogs);

// The clone URL's checks, before anything is shown: an HTTPS GitHub URL naming owner/repo and no
// credentials. Fails with the sentence the user sees.
os::Result<void> check_clone_url(std::string_view clone_url);

// The folder name a repository name becomes, or the sentence why it cannot be one.
os::Result<std::string> clone_folder_name(std::string_view name);

}  // namespace kestrovale::app::commands::workspace
