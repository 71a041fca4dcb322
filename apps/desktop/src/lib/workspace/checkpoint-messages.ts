// The gateway's checkpoint messages applied to the checkpoint store. Records are checked here and
// a malformed one is dropped; records of another workspace are dropped while one is open.
import { useCheckpointStore, type CheckpointEntry } from "../../stores/checkpoint-store";
import { useConnectionStore } from "../../stores/connection-store";
import { useSessionStore } from "../../stores/session-store";
import { useTimelineStore } from "../../stores/timeline-store";
import { isJsonObject, readNumber, readText, type JsonObject } from "../gateway/gateway-message";
import { workspaceIdOf } from "../workspace-identity";

const CHECKPOINT_ERROR = "Checkpoint operation failed";

function readTime(value: unknown): number | null {
  const number = readNumber(value);
  if (number !== null) return number;
  if (typeof value !== "string") return null;
  const parsed = Date.parse(value);
  return Number.isFinite(parsed) ? parsed : null;
}

/** The entry of a gateway record, or null unless it has every required field. */
export function coerceCheckpoint(value: unknown): CheckpointEntry | null {
  if (!isJsonObject(value)) return null;
  const id = readText(value.id);
  const workspaceId = readText(value.workspaceId);
  const fileUri = readText(value.fileUri);
  const createdBy = readText(value.createdBy);
  const createdAt = readTime(value.createdAt);
  if (id === null || workspaceId === null || fileUri === null || createdBy === null || createdAt === null) return null;
  const entry: CheckpointEntry = { id, workspaceId, fileUri, createdAt, createdBy };
  const name = readText(value.name);
  if (name !== null) entry.name = name;
  return entry;
}

/** True when no workspace is open or the id is the open workspace's. */
export function matchesCurrentWorkspaceId(workspaceId: string): boolean {
  const current = workspaceIdOf(useSessionStore.getState().workspace);
  return current === null || current === workspaceId;
}

export function handleCheckpointCreated(payload: JsonObject): void {
  const entry = coerceCheckpoint(isJsonObject(payload.checkpoint) ? payload.checkpoint : payload);
  if (entry === null || !matchesCurrentWorkspaceId(entry.workspaceId)) return;
  useCheckpointStore.getState().upsert(entry);
}

/** Replaces the list, also with an empty one; this clears the marks of earlier reverts. */
export function handleCheckpointList(payload: JsonObject): void {
  if (!Array.isArray(payload.checkpoints)) return;
  const entries = payload.checkpoints
    .map(coerceCheckpoint)
    .filter((entry): entry is CheckpointEntry => entry !== null && matchesCurrentWorkspaceId(entry.workspaceId));
  useCheckpointStore.getState().replaceAll(entries);
}

export function handleCheckpointReverted(payload: JsonObject): void {
  const id = readText(payload.checkpointId) ?? readText(payload.id);
  if (id === null) return;
  useCheckpointStore.getState().markReverted(id, readNumber(payload.revertedAt) ?? Date.now());
}

export function handleCheckpointRenamed(payload: JsonObject): void {
  const id = readText(payload.checkpointId);
  const name = readText(payload.name);
  if (id === null || name === null) return;
  const store = useCheckpointStore.getState();
  const entry = store.checkpoints.find((c) => c.id === id);
  if (entry !== undefined) store.upsert({ ...entry, name });
}

export function handleCheckpointDeleted(payload: JsonObject): void {
  const id = readText(payload.checkpointId) ?? readText(payload.id);
  if (id !== null) useCheckpointStore.getState().remove(id);
}

/** The gateway refused a checkpoint request: shown as the connection error and in the timeline. */
export function handleCheckpointError(payload: JsonObject): void {
  const text = readText(payload.message) ?? CHECKPOINT_ERROR;
  useConnectionStore.getState().setError(text);
  useTimelineStore.getState().appendSystemNotice({ variant: "error", text });
}

const HANDLERS = new Map<string, (payload: JsonObject) => void>([
  ["checkpoint.created", handleCheckpointCreated],
  ["checkpoint.list.response", handleCheckpointList],
  ["checkpoint.reverted", handleCheckpointReverted],
  ["checkpoint.renamed", handleCheckpointRenamed],
  ["checkpoint.deleted", handleCheckpointDeleted],
  ["checkpoint.error", handleCheckpointError],
]);

/** Applies a checkpoint message of `type`; other types are ignored. */
export function handleCheckpointMessage(type: string, payload: JsonObject): void {
  HANDLERS.get(type)?.(payload);
}
