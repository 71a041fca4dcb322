// How the chosen workspace folder appears in gateway messages. The id carries a prefix so that the
// desktop's checkpoints, flows and background agents never share scope with clients that send a
// bare path.
import { readText } from "./gateway/gateway-message";

export const DESKTOP_WORKSPACE_ID_PREFIX = "desktop:";

interface WorkspaceLike {
  path?: unknown;
}

/** The workspace's folder path, or null without a workspace or a usable path. */
export function workspacePathOf(workspace: WorkspaceLike | null | undefined): string | null {
  return readText(workspace?.path);
}

/** "desktop:" followed by the workspace's path, or null in the cases workspacePathOf gives null. */
export function workspaceIdOf(workspace: WorkspaceLike | null | undefined): string | null {
  const path = workspacePathOf(workspace);
  return path === null ? null : `${DESKTOP_WORKSPACE_ID_PREFIX}${path}`;
}
