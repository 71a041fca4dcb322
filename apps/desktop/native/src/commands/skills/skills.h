// The skills commands: installing a skill into the local coding agents' skills folders,
// uninstalling it, the lock file as a snapshot, and which agents are present. Their records use
// snake_case keys, like the lock file.
#pragma once

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::skills {

// Registers install_skill and uninstall_skill (tasks), read_local_manifest and detect_agents
// (inline).
void register_skills_commands(Router& router);

}  // namespace kestrovale::app::commands::skills
