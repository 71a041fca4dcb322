// Work that awaits a native answer for one workspace folder checks, once the answer is there,
// that the folder is still the open one: the user may have switched meanwhile, and the old
// folder's results must not land in the new workspace's stores.
import { useSessionStore } from "../../stores/session-store";

/** Whether `path` is the folder of the workspace open now. */
export function isCurrentWorkspacePath(path: string): boolean {
  return useSessionStore.getState().workspace?.path === path;
}
