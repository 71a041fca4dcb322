// The gateway's work-unit requests: git worktrees, and git checkpoints with their restore preview
// and apply. Each request is checked, runs its native command in the open workspace, and is
// answered with exactly one "<type>.result" message carrying the work unit's identifiers.
import { useSessionStore } from "../../stores/session-store";
import {
  workspaceCheckpointRestoreApply,
  workspaceCheckpointRestorePreview,
  workspaceCreateCheckpoint,
  workspaceCreateWorktree,
  workspaceRemoveWorktree,
  type WorkspaceCheckpointCreateArgs,
  type WorkspaceCheckpointRestorePreviewArgs,
  type WorkspaceWorktreeCreateArgs,
} from "../../types/native-ipc";
import { errorMessage } from "../app/error-text";
import { readText, type JsonObject } from "../gateway/gateway-message";
import { sendWorkspaceRuntimeMessage } from "../gateway/gateway-send";
import { workspacePathOf } from "../workspace-identity";

export type WorkUnitRequestType =
  | "workspace.worktree.create"
  | "workspace.worktree.remove"
  | "workspace.checkpoint.create"
  | "workspace.checkpoint.restore.preview"
  | "workspace.checkpoint.restore.apply";

/**
 * Sends `data` as the result of a request of `type`, with the work unit and the three routing
 * fields of the request always present (null when unknown). The top-level requestId is written
 * only when the request had one.
 */
export function sendWorkspaceRuntimeResult(
  type: string,
  requestId: string | null,
  payload: JsonObject,
  data: JsonObject,
): Promise<void> {
  const message: JsonObject = { type: `${type}.result` };
  if (requestId !== null) message.requestId = requestId;
  message.data = {
    ...data,
    workUnitId: readText(data.workUnitId) ?? readText(payload.workUnitId) ?? null,
    targetSession: readText(payload.targetSession),
    runtimeSessionId: readText(payload.runtimeSessionId),
    workspaceId: readText(payload.workspaceId),
  };
  return sendWorkspaceRuntimeMessage(message);
}

interface Step<T> {
  type: WorkUnitRequestType;
  payload: JsonObject;
  requestId: string | null;
  /** The identifying fields, first in every answer but the missing-field one. */
  ids: JsonObject;
  run: () => Promise<T>;
  success: (answer: T) => JsonObject;
  /** Fields a command failure carries after status and reason. */
  failureExtra?: JsonObject;
}

async function runStep<T>(step: Step<T>): Promise<void> {
  const { type, payload, requestId, ids } = step;
  const fail = (error: unknown) =>
    sendWorkspaceRuntimeResult(type, requestId, payload, {
      ...ids,
      status: "failed",
      failureReason: errorMessage(error),
      ...step.failureExtra,
    });
  let answer: T;
  try {
    answer = await step.run();
  } catch (error) {
    await fail(error);
    return;
  }
  try {
    await sendWorkspaceRuntimeResult(type, requestId, payload, { ...ids, ...step.success(answer) });
  } catch (error) {
    await fail(error);
  }
}

function missing(type: WorkUnitRequestType, requestId: string | null, payload: JsonObject, reason: string) {
  return sendWorkspaceRuntimeResult(type, requestId, payload, { status: "failed", failureReason: reason });
}

const openWorkspacePath = () => workspacePathOf(useSessionStore.getState().workspace);
const field = (payload: JsonObject, key: string) => readText(payload[key]);

export async function handleWorkspaceWorktreeCreate(payload: JsonObject, requestId: string | null): Promise<void> {
  const type = "workspace.worktree.create";
  const workspace = openWorkspacePath();
  const workUnitId = field(payload, "workUnitId");
  const branchName = field(payload, "branchName");
  if (workspace === null || workUnitId === null || branchName === null) {
    return missing(type, requestId, payload, "workspace, workUnitId, and branchName are required");
  }
  const args: WorkspaceWorktreeCreateArgs = { branchName };
  const baseRef = field(payload, "baseRef");
  const path = field(payload, "path");
  if (baseRef !== null) args.baseRef = baseRef;
  if (path !== null) args.path = path;
  return runStep({
    type,
    payload,
    requestId,
    ids: { workUnitId, worktreeId: field(payload, "worktreeId") },
    run: () => workspaceCreateWorktree(workspace, args),
    success: (r) => ({ status: "ready", path: r.path, branchName: r.branchName, baseRef: r.baseRef }),
  });
}

export async function handleWorkspaceWorktreeRemove(payload: JsonObject, requestId: string | null): Promise<void> {
  const type = "workspace.worktree.remove";
  const workspace = openWorkspacePath();
  const workUnitId = field(payload, "workUnitId");
  const path = field(payload, "path");
  if (workspace === null || workUnitId === null || path === null) {
    return missing(type, requestId, payload, "workspace, workUnitId, and path are required");
  }
  return runStep({
    type,
    payload,
    requestId,
    ids: { workUnitId, worktreeId: field(payload, "worktreeId") },
    run: () => workspaceRemoveWorktree(workspace, { path }),
    success: (r) => ({ status: "removed", path: r.path }),
    failureExtra: { path },
  });
}

export async function handleWorkspaceCheckpointCreate(payload: JsonObject, requestId: string | null): Promise<void> {
  const type = "workspace.checkpoint.create";
  const workspace = openWorkspacePath();
  const workUnitId = field(payload, "workUnitId");
  const checkpointId = field(payload, "checkpointId");
  if (workspace === null || workUnitId === null || checkpointId === null) {
    return missing(type, requestId, payload, "workspace, workUnitId, and checkpointId are required");
  }
  const args: WorkspaceCheckpointCreateArgs = {};
  const path = field(payload, "path");
  if (path !== null) args.worktreePath = path;
  return runStep({
    type,
    payload,
    requestId,
    ids: { workUnitId, checkpointId },
    run: () => workspaceCreateCheckpoint(workspace, args),
    success: (r) => ({ status: "created", ref: r.refSha }),
  });
}

export async function handleWorkspaceCheckpointRestorePreview(
  payload: JsonObject,
  requestId: string | null,
): Promise<void> {
  const type = "workspace.checkpoint.restore.preview";
  const workspace = openWorkspacePath();
  const workUnitId = field(payload, "workUnitId");
  const checkpointId = field(payload, "checkpointId");
  const approvalSessionId = field(payload, "approvalSessionId");
  const ref = field(payload, "ref");
  if (
    workspace === null ||
    workUnitId === null ||
    checkpointId === null ||
    approvalSessionId === null ||
    ref === null
  ) {
    return missing(
      type,
      requestId,
      payload,
      "workspace, workUnitId, checkpointId, approvalSessionId, and ref are required",
    );
  }
  const args: WorkspaceCheckpointRestorePreviewArgs = { refSha: ref };
  const path = field(payload, "path");
  if (path !== null) args.worktreePath = path;
  return runStep({
    type,
    payload,
    requestId,
    ids: { workUnitId, checkpointId, approvalSessionId },
    run: () => workspaceCheckpointRestorePreview(workspace, args),
    success: (r) => ({
      status: "restore_previewed",
      metadata: {
        baseRef: r.baseRef,
        targetRef: r.targetRef,
        diff: r.diff,
        changedFiles: r.changedFiles,
        truncated: r.truncated,
      },
    }),
  });
}

export async function handleWorkspaceCheckpointRestoreApply(
  payload: JsonObject,
  requestId: string | null,
): Promise<void> {
  const type = "workspace.checkpoint.restore.apply";
  const workspace = openWorkspacePath();
  const workUnitId = field(payload, "workUnitId");
  const checkpointId = field(payload, "checkpointId");
  const approvalSessionId = field(payload, "approvalSessionId");
  const diff = field(payload, "diff");
  const path = field(payload, "path");
  if (
    workspace === null ||
    workUnitId === null ||
    checkpointId === null ||
    approvalSessionId === null ||
    diff === null ||
    path === null
  ) {
    return missing(
      type,
      requestId,
      payload,
      "workspace, workUnitId, checkpointId, approvalSessionId, diff, and path are required",
    );
  }
  return runStep({
    type,
    payload,
    requestId,
    ids: { workUnitId, checkpointId, approvalSessionId },
    run: () => workspaceCheckpointRestoreApply(workspace, { diff, worktreePath: path }),
    success: (r) => ({
      status: "restored",
      metadata: { preApplyRef: r.preApplyRef, postApplyRef: r.postApplyRef, changedFiles: r.changedFiles },
    }),
  });
}

type WorkUnitHandler = (payload: JsonObject, requestId: string | null) => Promise<void>;

const HANDLERS = new Map<string, WorkUnitHandler>([
  ["workspace.worktree.create", handleWorkspaceWorktreeCreate],
  ["workspace.worktree.remove", handleWorkspaceWorktreeRemove],
  ["workspace.checkpoint.create", handleWorkspaceCheckpointCreate],
  ["workspace.checkpoint.restore.preview", handleWorkspaceCheckpointRestorePreview],
  ["workspace.checkpoint.restore.apply", handleWorkspaceCheckpointRestoreApply],
]);

/** The handler of a work-unit request type, or undefined for any other type. */
export function workUnitRequestHandler(type: string): WorkUnitHandler | undefined {
  return HANDLERS.get(type);
}
