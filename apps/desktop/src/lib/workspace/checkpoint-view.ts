// What the checkpoint panel shows of an entry, and the actions it needs from the runtime. The
// actions send the gateway's checkpoint requests; the list changes only when the gateway answers.
import type { CheckpointEntry } from "../../stores/checkpoint-store";
import { workspaceReadFile } from "../../types/native-ipc";
import { basename } from "../tool-humanize";

export interface CheckpointActions {
  listCheckpoints: (fileUri?: string, limit?: number) => Promise<void>;
  createCheckpoint: (fileUri: string, content: string, name?: string) => Promise<void>;
  revertCheckpoint: (checkpointId: string) => Promise<void>;
  renameCheckpoint: (checkpointId: string, name: string) => Promise<void>;
  deleteCheckpoint: (checkpointId: string) => Promise<void>;
}

/** The last component of the file's path (trailing separators ignored), else the path. */
export function checkpointFileLabel(entry: Pick<CheckpointEntry, "fileUri">): string {
  return basename(entry.fileUri) || entry.fileUri;
}

export function checkpointLabel(entry: Pick<CheckpointEntry, "fileUri" | "name">): string {
  return entry.name ?? checkpointFileLabel(entry);
}

/** "59s ago", "1m ago", "3h ago", "2d ago"; a future time reads "0s ago"; a non-number "". */
export function formatTs(createdAt: number, now: number = Date.now()): string {
  if (!Number.isFinite(createdAt)) return "";
  const seconds = Math.max(0, Math.floor((now - createdAt) / 1000));
  if (seconds < 60) return `${seconds}s ago`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}

/** The entries of the workspace (all without one), newest first. */
export function visibleCheckpoints(entries: readonly CheckpointEntry[], workspaceId: string | null): CheckpointEntry[] {
  return entries
    .filter((entry) => workspaceId === null || entry.workspaceId === workspaceId)
    .sort((a, b) => b.createdAt - a.createdAt);
}

export function deleteQuestion(label: string): string {
  return `Delete checkpoint "${label}"? This removes it from the history list.`;
}

/**
 * Reads the file inside the workspace and asks for a checkpoint of its text. A file that cannot
 * be read (outside the workspace, protected, missing) fails with the read's text; nothing is sent.
 */
export async function createCheckpointOfFile(
  actions: Pick<CheckpointActions, "createCheckpoint">,
  workspacePath: string,
  fileUri: string,
  name: string,
): Promise<void> {
  const content = await workspaceReadFile(workspacePath, fileUri);
  await actions.createCheckpoint(fileUri, content, name === "" ? undefined : name);
}
