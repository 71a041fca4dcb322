// The gateway's REST paths of an agent work unit: its git worktree, its checkpoints, and the
// two-phase, approval-gated restore of a checkpoint. The webview calls them itself with the
// signed-in user's access token.
import { useAuthStore } from "../stores/auth-store";
import type { AgentWorkspaceCheckpointEntry, AgentWorkspaceWorktreeEntry } from "../stores/agent-store";
import { normalizeCheckpointList, normalizeWorktree } from "./agent-normalizers";
import { GATEWAY_HTTP } from "./config";
import { isJsonObject, readText, type JsonObject } from "./gateway/gateway-message";

const SIGN_IN_FIRST = "Sign in before using agent workspace operations.";
const UNEXPECTED_SHAPE = "Unexpected Gateway response shape.";
const NETWORK_FAILED = "Network request failed";

export interface ApprovalSessionRef {
  sessionId: string;
  state: string;
  pendingExpiresAt?: string;
}

/** The answer of a restore request: the approval the user must grant, and the checkpoint. */
export interface CheckpointRestoreRequestResult {
  approvalSession: ApprovalSessionRef;
  checkpoint: unknown;
}

/** The answer of a restore dispatch. */
export interface CheckpointRestoreDispatchResult {
  checkpoint: unknown;
  approvalSessionId: string;
  state: string;
}

const apiBase = () => `${GATEWAY_HTTP.replace(/\/+$/, "")}/api`;

const workUnitPath = (workUnitId: string) => `/agent-work-units/${encodeURIComponent(workUnitId)}`;
const checkpointPath = (workUnitId: string, checkpointId: string) =>
  `${workUnitPath(workUnitId)}/checkpoints/${encodeURIComponent(checkpointId)}`;

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** Sends one request and gives the envelope's `data`; fails with the texts the panels show. */
async function request(method: "GET" | "POST", path: string, body?: JsonObject): Promise<unknown> {
  const token = useAuthStore.getState().accessToken;
  if (!token) throw new Error(SIGN_IN_FIRST);
  const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
  const init: RequestInit = { method, headers };
  if (body !== undefined) {
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  let response: Response;
  try {
    response = await fetch(`${apiBase()}${path}`, init);
  } catch {
    throw new Error(NETWORK_FAILED);
  }
  const reply = parseJson(await response.text());
  if (!response.ok) {
    const message = isJsonObject(reply) && isJsonObject(reply.error) ? readText(reply.error.message) : null;
    throw new Error(message ?? `HTTP ${response.status}`);
  }
  if (!isJsonObject(reply) || reply.success !== true) throw new Error(UNEXPECTED_SHAPE);
  return reply.data;
}

/** The optional body members of a restore call, left out when absent or empty. */
function optionalMembers(members: Record<string, string | undefined>): JsonObject {
  const body: JsonObject = {};
  for (const [key, value] of Object.entries(members)) {
    if (value !== undefined && value !== "") body[key] = value;
  }
  return body;
}

function readRequestResult(data: unknown): CheckpointRestoreRequestResult {
  const session = isJsonObject(data) && isJsonObject(data.approvalSession) ? data.approvalSession : null;
  const sessionId = session === null ? null : readText(session.sessionId);
  if (session === null || sessionId === null) throw new Error(UNEXPECTED_SHAPE);
  const approvalSession: ApprovalSessionRef = { sessionId, state: readText(session.state) ?? "" };
  const expires = readText(session.pendingExpiresAt);
  if (expires !== null) approvalSession.pendingExpiresAt = expires;
  return { approvalSession, checkpoint: isJsonObject(data) ? data.checkpoint : undefined };
}

function readDispatchResult(data: unknown): CheckpointRestoreDispatchResult {
  if (!isJsonObject(data)) throw new Error(UNEXPECTED_SHAPE);
  return {
    checkpoint: data.checkpoint,
    approvalSessionId: readText(data.approvalSessionId) ?? "",
    state: readText(data.state) ?? "",
  };
}

export async function getAgentWorktree(workUnitId: string): Promise<AgentWorkspaceWorktreeEntry | null> {
  const data = await request("GET", `${workUnitPath(workUnitId)}/worktree`);
  return isJsonObject(data) ? normalizeWorktree(data.worktree) : null;
}

export async function listAgentCheckpoints(workUnitId: string): Promise<AgentWorkspaceCheckpointEntry[]> {
  const data = await request("GET", `${workUnitPath(workUnitId)}/checkpoints`);
  return isJsonObject(data) ? normalizeCheckpointList(data.checkpoints) : [];
}

export async function requestCheckpointRestorePreview(
  workUnitId: string,
  checkpointId: string,
  targetSession?: string,
  reason?: string,
): Promise<CheckpointRestoreRequestResult> {
  const path = `${checkpointPath(workUnitId, checkpointId)}/restore/request`;
  return readRequestResult(await request("POST", path, optionalMembers({ targetSession, reason })));
}

export async function executeCheckpointRestorePreview(
  workUnitId: string,
  checkpointId: string,
  approvalSessionId: string,
  targetSession?: string,
): Promise<CheckpointRestoreDispatchResult> {
  const path = `${checkpointPath(workUnitId, checkpointId)}/restore/preview`;
  const body = { approvalSessionId, ...optionalMembers({ targetSession }) };
  return readDispatchResult(await request("POST", path, body));
}

export async function requestCheckpointRestoreApply(
  workUnitId: string,
  checkpointId: string,
  targetSession?: string,
  reason?: string,
): Promise<CheckpointRestoreRequestResult> {
  const path = `${checkpointPath(workUnitId, checkpointId)}/restore/apply/request`;
  return readRequestResult(await request("POST", path, optionalMembers({ targetSession, reason })));
}

export async function executeCheckpointRestoreApply(
  workUnitId: string,
  checkpointId: string,
  approvalSessionId: string,
  targetSession?: string,
): Promise<CheckpointRestoreDispatchResult> {
  const path = `${checkpointPath(workUnitId, checkpointId)}/restore/apply`;
  const body = { approvalSessionId, ...optionalMembers({ targetSession }) };
  return readDispatchResult(await request("POST", path, body));
}
