// Shared by the .cpp files of the workspace family: the registration of the worktree and the
// checkpoint commands, which register_workspace_commands calls.
#pragma once

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::workspace {

// workspace_create_worktree and workspace_remove_worktree (workspace_worktrees.cpp).
void register_worktree_commands(Router& router);

// workspace_create_checkpoint, workspace_checkpoint_restore_preview and
// workspace_checkpoint_restore_apply (workspace_checkpoints.cpp).
void register_checkpoint_commands(Router& router);

}  // namespace kestrovale::app::commands::workspace
