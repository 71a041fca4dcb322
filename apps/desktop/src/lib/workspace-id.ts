import type { Workspace } from "../stores/session-store";

/** The gateway's key of a local workspace: "desktop:" followed by its folder path. */
export function workspaceIdOf(workspace: Workspace | null | undefined): string | null {
  return workspace ? `desktop:${workspace.path}` : null;
}
