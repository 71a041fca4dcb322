// The workspace commands: opening a workspace folder through the native folder picker, cloning
// one of the connected GitHub account's repositories into a folder the user picks, and the git
// worktrees and checkpoints of the agent's work units.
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

// Registers workspace_open and workspace_clone_git_repo (tasks), which hold their task until the
// folder picker of `dialogs` closes, and the worktree and checkpoint commands (tasks), which run
// their git work on the blocking pool.
void register_workspace_commands(Router& router, std::shared_ptr<shell::DialogService> dialogs);

// The clone URL's checks, before anything is shown: an HTTPS GitHub URL naming owner/repo and no
// credentials. Fails with the sentence the user sees.
os::Result<void> check_clone_url(std::string_view clone_url);

// The folder name a repository name becomes, or the sentence why it cannot be one.
os::Result<std::string> clone_folder_name(std::string_view name);

}  // namespace kestrovale::app::commands::workspace
