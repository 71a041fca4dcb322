// The gateway's reports on agent work units, turned into agent store writes. Four write paths
// serve every message: the record upsert (a full work-unit record), the event upsert (a lifecycle
// event with a fixed status), the status apply and the progress apply (both keep what the message
// does not carry). Each handler receives the message's merged payload.
import {
  findAgentByKey,
  useAgentStore,
  type AgentEntry,
  type AgentPatch,
  type AgentSource,
  type AgentStatus,
  type AgentWorkspaceCheckpointEntry,
  type AgentWorkspaceState,
} from "../stores/agent-store";
import { useConnectionStore } from "../stores/connection-store";
import { useTimelineStore } from "../stores/timeline-store";
import { hydrateAgentWorkspaceState, hydrateKnownAgentWorkspaceState } from "./agent-operations-hydration";
import {
  normalizeAgentArtifacts,
  normalizeAgentLogs,
  normalizeAgentProgress,
  normalizeAgentStatus,
  normalizeCheckpoint,
  normalizeExecutionMode,
  normalizeReviewBundle,
  normalizeTimeline,
  normalizeTimelineEntry,
  normalizeWorktree,
  readAgentDetail,
  readPendingApproval,
} from "./agent-normalizers";
import { isJsonObject, readNumber, readText, type JsonObject } from "./gateway/gateway-message";

const GENERIC_AGENT_ERROR = "Background agent error";

/** The conversation and runtime session a reply envelope was addressed to. */
interface Routing {
  conversationId: string | null;
  targetSession: string | null;
}

const routingOf = (payload: JsonObject): Routing => ({
  conversationId: readText(payload.conversationId),
  targetSession: readText(payload.targetSession),
});

const storedAgent = (id: string): AgentEntry | undefined => useAgentStore.getState().agents.find((a) => a.id === id);

/** The logs, artifacts and review bundle of a payload with their counts; absent ones undefined. */
function reportedContent(payload: JsonObject) {
  const logs = normalizeAgentLogs(payload.logs);
  const artifacts = normalizeAgentArtifacts(payload.artifacts);
  return {
    logs,
    artifacts,
    reviewBundle: normalizeReviewBundle(payload.reviewBundle),
    logsCount: logs?.length,
    artifactsCount: artifacts?.length,
  };
}

/** Writes a full work-unit record; starts the workspace hydration of its work unit. */
export function upsertAgentRecord(record: JsonObject, source: AgentSource, routing?: Routing): void {
  const id = readText(record.id) ?? readText(record.agentId);
  if (id === null) return;
  const workUnitId = readText(record.workUnitId);
  const failed = record.status === "failed";
  useAgentStore.getState().upsert({
    id,
    title: readText(record.task) ?? readText(record.title) ?? id,
    source,
    status: normalizeAgentStatus(record.status),
    progress: normalizeAgentProgress(record.progress),
    workUnitId,
    conversationId: routing?.conversationId ?? readText(record.conversationId),
    targetSession: routing?.targetSession ?? readText(record.targetSession),
    executionMode: normalizeExecutionMode(record, source),
    ownerSurface: readText(record.ownerSurface),
    runtime: readText(record.runtime),
    workspaceId: readText(record.workspaceId),
    branchName: readText(record.branchName),
    detail: readAgentDetail(record),
    ...reportedContent(record),
    errorMessage: failed ? (readText(record.message) ?? readText(record.currentStep) ?? undefined) : undefined,
    pendingApproval: readPendingApproval(record),
  });
  if (workUnitId !== null) void hydrateAgentWorkspaceState(workUnitId);
}

/** The entry a lifecycle event writes, for a new agent or over a stored one. */
function eventEntry(payload: JsonObject, id: string, source: AgentSource, status: AgentStatus, error?: string) {
  return {
    id,
    title: readText(payload.title) ?? id,
    source,
    status,
    progress: normalizeAgentProgress(payload.progress),
    workUnitId: readText(payload.workUnitId),
    conversationId: readText(payload.conversationId),
    targetSession: readText(payload.targetSession),
    executionMode: normalizeExecutionMode(payload, source),
    workspaceId: readText(payload.workspaceId),
    detail: readAgentDetail(payload),
    ...reportedContent(payload),
    pendingApproval: readPendingApproval(payload),
    errorMessage: error,
  };
}

/** Writes a lifecycle event with a fixed status and source. */
export function upsertAgentEvent(payload: JsonObject, source: AgentSource, status: AgentStatus): void {
  const id = readText(payload.agentId);
  if (id === null) return;
  useAgentStore.getState().upsert(eventEntry(payload, id, source, status));
}

/** The members a status or progress message changes on a stored agent: only those it carries. */
function carriedMembers(payload: JsonObject, agent: AgentEntry): Partial<AgentEntry> {
  const patch: Partial<AgentEntry> = {};
  const texts = ["title", "workUnitId", "conversationId", "targetSession", "workspaceId"] as const;
  for (const key of texts) {
    const text = readText(payload[key]);
    if (text !== null) patch[key] = text;
  }
  const detail = readAgentDetail(payload);
  if (detail !== undefined) patch.detail = detail;
  const content = reportedContent(payload);
  if (content.logs !== undefined) Object.assign(patch, { logs: content.logs, logsCount: content.logsCount });
  if (content.artifacts !== undefined) {
    Object.assign(patch, { artifacts: content.artifacts, artifactsCount: content.artifactsCount });
  }
  if (content.reviewBundle !== undefined) patch.reviewBundle = content.reviewBundle;
  const mode = normalizeExecutionMode(payload, agent.source);
  if (mode !== null) patch.executionMode = mode;
  return patch;
}

/**
 * Sets the status a message names. An agent the store does not know is created only when the
 * message names a source; the pending approval survives only into "approval_required".
 */
export function applyAgentStatus(
  payload: JsonObject,
  status: AgentStatus,
  errorText: string | undefined,
  source: AgentSource | null,
): void {
  const id = readText(payload.agentId);
  if (id === null) return;
  const agent = storedAgent(id);
  if (agent === undefined) {
    if (source !== null) useAgentStore.getState().upsert(eventEntry(payload, id, source, status, errorText));
    return;
  }
  const patch: AgentPatch = { id, ...carriedMembers(payload, agent), status };
  const progress = readNumber(payload.progress);
  if (progress !== null) patch.progress = normalizeAgentProgress(progress);
  patch.errorMessage = errorText ?? agent.errorMessage;
  patch.pendingApproval =
    status === "approval_required" ? (readPendingApproval(payload) ?? agent.pendingApproval) : undefined;
  useAgentStore.getState().upsert(patch);
}

/** A progress report: a missing progress reads 0, and a spawned agent is now running. */
export function applyAgentProgress(payload: JsonObject, source: AgentSource | null): void {
  const id = readText(payload.agentId);
  if (id === null) return;
  const message = readText(payload.message) ?? undefined;
  const agent = storedAgent(id);
  if (agent === undefined) {
    if (source !== null) useAgentStore.getState().upsert(eventEntry(payload, id, source, "running", message));
    return;
  }
  const status: AgentStatus = agent.status === "spawned" ? "running" : agent.status;
  useAgentStore.getState().upsert({
    id,
    ...carriedMembers(payload, agent),
    status,
    progress: normalizeAgentProgress(payload.progress),
    errorMessage: message ?? agent.errorMessage,
    pendingApproval:
      readPendingApproval(payload) ?? (status === "approval_required" ? agent.pendingApproval : undefined),
  });
}

/** The agents of a list reply; afterwards the known work units are hydrated. */
function hydrateAgentList(payload: JsonObject, source: AgentSource): void {
  const routing = routingOf(payload);
  const records: unknown[] = Array.isArray(payload.agents) ? payload.agents : [];
  for (const record of records) {
    if (isJsonObject(record)) upsertAgentRecord(record, source, routing);
  }
  void hydrateKnownAgentWorkspaceState();
}

/** The record of a single-agent reply when it has one, else the status the reply implies. */
function hydrateSingleAgent(payload: JsonObject, source: AgentSource, fallback: AgentStatus): void {
  const record = isJsonObject(payload.status) ? payload.status : isJsonObject(payload.session) ? payload.session : null;
  if (record !== null) upsertAgentRecord(record, source, routingOf(payload));
  else applyAgentStatus(payload, fallback, undefined, source);
}

const replyAgentId = (payload: JsonObject) => readText(payload.agentId) ?? readText(payload.sessionId);

/** Merges `checkpoint` into `list` (over the same id, else first), newest first by creation. */
export function mergeCheckpointByCreation(
  list: readonly AgentWorkspaceCheckpointEntry[],
  checkpoint: AgentWorkspaceCheckpointEntry,
): AgentWorkspaceCheckpointEntry[] {
  const merged = list.some((c) => c.id === checkpoint.id)
    ? list.map((c) => (c.id === checkpoint.id ? { ...c, ...checkpoint } : c))
    : [checkpoint, ...list];
  return merged.sort((a, b) => (b.createdAt ?? 0) - (a.createdAt ?? 0));
}

/** A reply that carries a work unit's worktree and/or one of its checkpoints. */
function applyWorkspaceStateReply(payload: JsonObject): void {
  const worktree = normalizeWorktree(payload.worktree);
  const checkpoint = normalizeCheckpoint(payload.checkpoint);
  const workUnitId = readText(payload.workUnitId) ?? worktree?.workUnitId ?? checkpoint?.workUnitId ?? null;
  if (workUnitId === null || (worktree === null && checkpoint === null)) return;
  const agent = findAgentByKey(useAgentStore.getState().agents, workUnitId);
  if (agent === undefined) return;
  const state: AgentWorkspaceState = {};
  if (worktree !== null) state.worktree = worktree;
  if (checkpoint !== null) state.checkpoints = mergeCheckpointByCreation(agent.checkpoints ?? [], checkpoint);
  useAgentStore.getState().setWorkspaceState(workUnitId, state);
}

const REPLY_STATUS: Record<string, AgentStatus> = {
  background_agent_paused: "paused",
  background_agent_resumed: "running",
  background_agent_plan_approved: "running",
  background_agent_tool_approved: "running",
  background_agent_cancelled: "cancelled",
  background_agent_plan_rejected: "cancelled",
  background_agent_accepted: "completed",
  background_agent_reverted: "completed",
};

const WORKSPACE_STATE_REPLIES: readonly string[] = [
  "background_agent_worktree",
  "background_agent_checkpoint",
  "background_agent_checkpoint_restore_preview",
  "background_agent_checkpoint_restore_apply",
];

function handleBackgroundAgentResponse(payload: JsonObject): void {
  const subtype = typeof payload.type === "string" ? payload.type : "";
  const store = useAgentStore.getState();
  const agentId = replyAgentId(payload);
  switch (subtype) {
    case "background_agent_list":
    case "cloud_agent_list":
      hydrateAgentList(payload, subtype === "cloud_agent_list" ? "cloud" : "background");
      return;
    case "background_agent_status":
      hydrateSingleAgent(payload, "background", "running");
      return;
    case "cloud_agent_status":
      hydrateSingleAgent(payload, "cloud", "running");
      return;
    case "background_agent_logs": {
      const logs = normalizeAgentLogs(payload.logs);
      if (agentId !== null && logs !== undefined) store.setLogs(agentId, logs);
      return;
    }
    case "background_agent_artifacts": {
      const artifacts = normalizeAgentArtifacts(payload.artifacts);
      if (agentId !== null && artifacts !== undefined) store.setArtifacts(agentId, artifacts);
      return;
    }
    case "background_agent_timeline": {
      const timeline = normalizeTimeline(payload.timeline) ?? normalizeTimeline(payload.items);
      if (agentId !== null && timeline !== undefined) store.setTimeline(agentId, timeline);
      return;
    }
  }
  if (WORKSPACE_STATE_REPLIES.includes(subtype)) {
    applyWorkspaceStateReply(payload);
    return;
  }
  const status = Object.hasOwn(REPLY_STATUS, subtype) ? REPLY_STATUS[subtype] : undefined;
  if (status !== undefined) hydrateSingleAgent(payload, "background", status);
}

function handleCloudAgentResponse(payload: JsonObject): void {
  if (payload.type === "cloud_agent_list") hydrateAgentList(payload, "cloud");
  else if (payload.type === "cloud_agent_status") hydrateSingleAgent(payload, "cloud", "running");
}

/**
 * One event of a work unit's timeline. An event without an id gets one of its own, so that
 * events without ids accumulate instead of replacing each other.
 */
function appendWorkUnitTimeline(payload: JsonObject): void {
  const workUnitId = readText(payload.workUnitId);
  const nested = isJsonObject(payload.data) ? payload.data.event : undefined;
  const event = isJsonObject(payload.event) ? payload.event : isJsonObject(nested) ? nested : null;
  if (workUnitId === null || event === null) return;
  const entry = normalizeTimelineEntry(event, 0);
  if (entry === null) return;
  if (readText(event.id) === null) entry.id = `timeline-${crypto.randomUUID()}`;
  useAgentStore.getState().appendTimeline(workUnitId, entry);
}

/** An agent failure the gateway reports: the named agent fails, the user sees the text. */
function handleAgentError(payload: JsonObject, source: AgentSource): void {
  const fromError = isJsonObject(payload.error) ? readText(payload.error.message) : null;
  const text = fromError ?? readText(payload.message) ?? GENERIC_AGENT_ERROR;
  applyAgentStatus(payload, "failed", text, source);
  useConnectionStore.getState().setError(text);
  useTimelineStore.getState().appendSystemNotice({ variant: "error", text });
}

function sourceOfWorkUnit(payload: JsonObject): AgentSource {
  return normalizeExecutionMode(payload, null) === "cloud_sandbox" ? "cloud" : "background";
}

type AgentMessageHandler = (payload: JsonObject) => void;

const status =
  (value: AgentStatus, source: AgentSource, withError = false): AgentMessageHandler =>
  (payload) =>
    applyAgentStatus(payload, value, withError ? (readText(payload.message) ?? undefined) : undefined, source);

const AGENT_MESSAGE_HANDLERS: Record<string, AgentMessageHandler> = {
  "agent.workunit.created": (payload) => upsertAgentRecord(payload, sourceOfWorkUnit(payload)),
  "agent.workunit.updated": (payload) => upsertAgentRecord(payload, sourceOfWorkUnit(payload)),
  "agent.workunit.timeline.appended": appendWorkUnitTimeline,
  "cloud.agent.spawned": (payload) => upsertAgentEvent(payload, "cloud", "spawned"),
  "cloud.agent.progress": (payload) => applyAgentProgress(payload, "cloud"),
  "cloud.agent.completed": status("completed", "cloud"),
  "cloud.agent.failed": status("failed", "cloud", true),
  "cloud.agent.cancelled": status("cancelled", "cloud"),
  "background.agent.plan.ready": (payload) => upsertAgentEvent(payload, "background", "approval_required"),
  "background.agent.approval.required": status("approval_required", "background"),
  "background.agent.progress": (payload) => applyAgentProgress(payload, "background"),
  "background.agent.paused": status("paused", "background"),
  "background.agent.resumed": status("running", "background"),
  "background.agent.completed": status("completed", "background"),
  "background.agent.failed": status("failed", "background", true),
  "background.agent.cancelled": status("cancelled", "background"),
  cloud_agent_response: handleCloudAgentResponse,
  background_agent_response: handleBackgroundAgentResponse,
  background_agent_error: (payload) => handleAgentError(payload, "background"),
  cloud_agent_error: (payload) => handleAgentError(payload, "cloud"),
};

/** Applies one agent message, named by its own (top-level) type; other types are ignored. */
export function handleAgentMessage(type: string, payload: JsonObject): void {
  const handler = Object.hasOwn(AGENT_MESSAGE_HANDLERS, type) ? AGENT_MESSAGE_HANDLERS[type] : undefined;
  handler?.(payload);
}
