// The tools family: exec_tool, the one entry through which the agent's local tools run inside
// the workspace.
#pragma once

namespace kestrovale::app {
class Router;
}  // namespace kestrovale::app

namespace kestrovale::app::commands::tools {

// Registers exec_tool and cancel_tool. Each exec_tool call runs its tool on a thread of its own,
// never on an event-loop worker, and always answers {"success", "result"?, "error"?}; only a call
// whose requestId, workspace, name or args cannot be read fails as a call. A terminal command
// streams its output as "tool-chunk" events {requestId, stream, data} before its answer, and
// cancel_tool {requestId} stops it.
void register_tools_commands(Router& router);

// The program's end: kills the process group of every running terminal command, as cancel_tool
// does, and of every one that starts from now on. Any thread; does not wait for them.
void stop_terminal_commands();

}  // namespace kestrovale::app::commands::tools
