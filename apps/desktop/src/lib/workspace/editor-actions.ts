// The editor's actions that ask before discarding edits. The question is the page's own
// confirm(): the webview shows it as its modal OK/Cancel dialog and the answer is awaited.
import { useSessionStore } from "../../stores/session-store";
import { useUIStore } from "../../stores/ui-store";
import { isDirty, useWorkspaceStore, type OpenFile } from "../../stores/workspace-store";

export type Ask = (question: string) => Promise<boolean>;

export const askInPage: Ask = (question) => Promise.resolve(window.confirm(question));

/** The editor's workspace: the listed one, else the session's. */
export function editorWorkspacePath(): string | null {
  return useWorkspaceStore.getState().workspacePath ?? useSessionStore.getState().workspace?.path ?? null;
}

/** Saves the shown tab; nothing without a workspace path. */
export function saveActiveFile(): void {
  const workspacePath = editorWorkspacePath();
  if (workspacePath !== null) void useWorkspaceStore.getState().saveOpenFile(workspacePath);
}

/** Closes one tab, asking first when it is dirty; closing the last tab returns to the chat. */
export async function closeTabAsking(tab: OpenFile, ask: Ask = askInPage): Promise<void> {
  if (isDirty(tab) && !(await ask(`Close ${tab.entry.name} without saving?`))) return;
  useWorkspaceStore.getState().closeEditorTab(tab.entry.path);
  if (useWorkspaceStore.getState().editorTabs.length === 0) useUIStore.getState().setMainView("chat");
}

/** Closes every tab and returns to the chat, asking first when any tab is dirty. */
export async function closeEditorAsking(ask: Ask = askInPage): Promise<void> {
  const dirty = useWorkspaceStore.getState().editorTabs.some(isDirty);
  if (dirty && !(await ask("Close editor and discard unsaved changes?"))) return;
  useWorkspaceStore.getState().closeFile();
  useUIStore.getState().setMainView("chat");
}
