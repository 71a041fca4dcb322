// Opening, changing or closing the workspace spans stores: the runtime state of the old workspace
// is reset before the session store takes the new one, so nothing of the old runtime is shown
// with the new folder.
import { resetWorkspaceScopedDesktopState } from "../runtime-store-reset";
import { useSessionStore } from "../../stores/session-store";
import type { Workspace } from "../../types/session";

function sameWorkspace(a: Workspace | null, b: Workspace | null): boolean {
  return a?.path === b?.path && a?.name === b?.name;
}

/**
 * Makes `workspace` the open one (null closes it). A change of path or name first runs the
 * workspace-scoped reset; setting the same workspace again only moves it to the front of the
 * recent list.
 */
export function switchWorkspace(workspace: Workspace | null): void {
  if (!sameWorkspace(useSessionStore.getState().workspace, workspace)) resetWorkspaceScopedDesktopState();
  useSessionStore.getState().setWorkspace(workspace);
}
