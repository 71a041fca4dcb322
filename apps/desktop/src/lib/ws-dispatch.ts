// The one entry through which everything the native WebSocket client reports reaches the
// interface: the connection state, the claim of the key requests' replies, the resume progress,
// and the routing of every known gateway message through its acceptance filter to its handler.
// The MCP status and settings messages and the preview requests are rows of the routing table:
// none of them is a replay-buffered type or a key reply, so routing them after the resume
// progress and the payload merge gives the result that claiming them first would.
import { getDefaultStore } from "jotai";

import { useCapabilityStore, readCapabilities, readFeatureProjection } from "../stores/capability-store";
import { useConnectionStore } from "../stores/connection-store";
import { useSessionStore } from "../stores/session-store";
import type { WsEvent } from "../types/native-ipc";
import { wsDisconnect } from "../types/native-ipc";
import { handleActivityMessage } from "./activity-messages";
import { handleAgentMessage } from "./agent-messages";
import { handleByokRpcEvent } from "./byok-rpc";
import { storeContextUsage } from "./chat/context-usage";
import { handleConversationHistoryRequest, handleConversationRequest } from "./chat/conversation-requests";
import { errorMessage } from "./app/error-text";
import { handleCustomModesMessage } from "./custom-modes-messages";
import { defer } from "./gateway/defer";
import {
  isGatewayMessage,
  isJsonObject,
  readNumber,
  readText,
  resolveGatewayPayload,
  type GatewayMessage,
  type JsonObject,
} from "./gateway/gateway-message";
import {
  handleLibraryRegistryRefreshed,
  handleLibrarySkillInstalled,
  handleLibrarySkillRemoved,
  handleLibrarySkillUpdated,
} from "./library/library-messages";
import {
  applyMcpGatewayMessage,
  handleMcpServerStart,
  handleMcpServerStop,
  handleMcpToolExecute,
  MCP_GATEWAY_MESSAGE_TYPES,
} from "./mcp-runtime";
import { notifyMobilePreviewOnWrite } from "./mobile-preview-agent-hook";
import { handleCascadeMessage, handlePlanMessage } from "./plan-cascade-messages";
import { maybeHandlePreviewControlMessage, PREVIEW_CONTROL_TYPES } from "./preview-runtime";
import { sendWorkspaceRuntimeMessage } from "./gateway/gateway-send";
import { handleCheckpointMessage } from "./workspace/checkpoint-messages";
import { gitStatusFailure, handleGitStatusRequest } from "./workspace/git-status-request";
import { handleTodoMessage } from "./workspace/todo-messages";
import { workUnitRequestHandler } from "./workspace/work-unit-requests";
import { requestSupplementalHydration } from "./runtime-hydration";
import { resetWorkspaceScopedDesktopState } from "./runtime-store-reset";
import { getSessionSnapshotClient } from "./session-snapshot";
import { handleApprovalMessage, handleGuardianClassified } from "./tools/approval-messages";
import {
  onExecuteMobileCommand,
  onTerminalOperationRequest,
  onToolCallCancel,
  onToolCallRequest,
} from "./tools/tool-call-handlers";
import {
  handleTurboModeAutoApproved,
  handleTurboModeBlocked,
  handleTurboModeConfigUpdated,
  handleTurboModeError,
  handleTurboModeStatus,
} from "./tools/turbo-mode";
import { handleUserPreferencesUpdate } from "./user-preferences-update";
import { handleCostControlMessage } from "./zaduviruv-messages";
import { handleWorkspaceListRequest, handleWorkspaceReadRequest } from "./workspace/gateway-file-requests";
import { workspaceIdOf } from "./workspace/workspace-id";
import {
  matchesRuntimeSession,
  shouldHandleCheckpointEvent,
  shouldHandleConversationEvent,
  shouldHandleWorkspaceEvent,
  shouldTrackConversationEvent,
  targetsThisMachine,
} from "./gateway/ws-filters";
import * as stream from "./chat/ws-stream-handlers";

export {
  adoptConversation,
  isMobileOrigin,
  matchesRuntimeSession,
  matchesWorkspaceScope,
  normalizeOrigin,
  readConversationId,
  shouldHandleConversationEvent,
  shouldHandleWorkspaceEvent,
  shouldTrackConversationPayload,
} from "./gateway/ws-filters";
export { sendWorkspaceRuntimeMessage } from "./gateway/gateway-send";
export { handleConversationHistoryRequest, handleConversationRequest } from "./chat/conversation-requests";
export {
  handleLibraryRegistryRefreshed,
  handleLibrarySkillInstalled,
  handleLibrarySkillRemoved,
  handleLibrarySkillUpdated,
} from "./library/library-messages";

/** The page's Jotai store, which holds the streaming slot. */
export type JotaiStore = ReturnType<typeof getDefaultStore>;

export interface ResumeSnapshot {
  sessionToken?: string;
  lastSeq?: number;
  resuming?: boolean;
}

/** The message types whose arrival advances the resume sequence. */
export const REPLAY_BUFFERED_TYPES: readonly string[] = [
  "stream_start",
  "stream_token",
  "stream_complete",
  "tool_execution_completed",
];

const GATEWAY_REJECTED = "Gateway rejected the desktop runtime connection.";

// Memory only: a page reload starts without resume data. Only one workspace root is remembered.
const wsResumeState: { workspaceRoot: string | null; sessionToken: string | null; lastSeq: number } = {
  workspaceRoot: null,
  sessionToken: null,
  lastSeq: 0,
};

/** The resume data for a connection to `workspaceRoot`; switching roots forgets it. */
export function getWsResumeSnapshot(workspaceRoot: string | null): ResumeSnapshot {
  if (workspaceRoot !== wsResumeState.workspaceRoot) {
    wsResumeState.workspaceRoot = workspaceRoot;
    wsResumeState.sessionToken = null;
    wsResumeState.lastSeq = 0;
  }
  if (wsResumeState.sessionToken === null) return {};
  return { sessionToken: wsResumeState.sessionToken, lastSeq: wsResumeState.lastSeq, resuming: true };
}

export function resetWsResumeState(): void {
  wsResumeState.workspaceRoot = null;
  wsResumeState.sessionToken = null;
  wsResumeState.lastSeq = 0;
}

/** Advances the resume sequence for a replay-buffered message, by its replaySeq or else by one. */
export function noteReplayProgress(message: JsonObject): void {
  if (typeof message.type !== "string" || !REPLAY_BUFFERED_TYPES.includes(message.type)) return;
  const seq = readNumber(message.replaySeq);
  if (seq !== null && seq >= 0) wsResumeState.lastSeq = Math.max(wsResumeState.lastSeq, seq);
  else wsResumeState.lastSeq += 1;
}

interface ReplayEnvelope {
  replaySeq: number;
  type: string;
  data: JsonObject;
}

/** The missed messages of a "hello_ack" that can be replayed, in replaySeq order (stable). */
export function readMissedMessages(value: unknown): ReplayEnvelope[] {
  if (!Array.isArray(value)) return [];
  const entries: ReplayEnvelope[] = [];
  for (const entry of value) {
    if (!isJsonObject(entry) || typeof entry.type !== "string" || entry.type === "hello_ack") continue;
    const replaySeq = readNumber(entry.replaySeq);
    if (replaySeq === null || replaySeq < 0 || !isJsonObject(entry.data)) continue;
    entries.push({ replaySeq, type: entry.type, data: entry.data });
  }
  return entries.sort((a, b) => a.replaySeq - b.replaySeq);
}

function handleHelloAck(message: GatewayMessage, jotaiStore: JotaiStore): void {
  const sessionId = typeof message.sessionId === "string" ? message.sessionId : "";
  const capabilities = readCapabilities(message.capabilities);
  wsResumeState.sessionToken = readText(message.sessionToken);
  if (wsResumeState.sessionToken === null) wsResumeState.lastSeq = 0;

  const session = useSessionStore.getState();
  if (sessionId !== "") session.setRuntimeSessionId(sessionId);
  useConnectionStore.getState().setRuntimeState(sessionId !== "" ? "ready" : "awaiting_handshake");
  useCapabilityStore.getState().hydrate({ capabilities, features: readFeatureProjection(message.features) });

  for (const missed of readMissedMessages(message.missedMessages)) {
    dispatchWsEvent({ kind: "message", data: missed }, jotaiStore);
  }

  const { conversationId, workspace } = useSessionStore.getState();
  if (conversationId !== null) {
    getSessionSnapshotClient()?.requestHydration(workspaceIdOf(workspace), conversationId);
  }
  void requestSupplementalHydration(capabilities);
}

function handleGatewayError(message: GatewayMessage, payload: JsonObject): void {
  const text = readText(message.message) ?? readText(payload.message) ?? GATEWAY_REJECTED;
  resetWorkspaceScopedDesktopState();
  resetWsResumeState();
  useSessionStore.getState().clearRuntimeState();
  useConnectionStore.setState({ status: "disconnected", runtimeState: "idle", lastError: text });
  // The native client would otherwise send the same rejected hello again after its back-off.
  if (message.type === "auth.error") void wsDisconnect().catch(() => {});
}

/** What a handler receives: the message as sent, its merged payload and the page's Jotai store. */
export interface RouteContext {
  message: GatewayMessage;
  payload: JsonObject;
  jotaiStore: JotaiStore;
}

type Handler = (context: RouteContext) => void;
type Filter = (payload: JsonObject) => boolean;

interface Route {
  filter: Filter;
  handle: Handler;
}

/**
 * Starts the handler through `defer`, once the channel callback that delivered the message has
 * returned: invoking a native command from inside that callback can stall the tool response road.
 */
function deferred(run: (context: RouteContext) => Promise<unknown>, onFailure: (error: unknown) => void): Handler {
  return (context) => {
    defer(() => {
      Promise.resolve()
        .then(() => run(context))
        .catch(onFailure);
    });
  };
}

const reportAsLastError = (error: unknown) => useConnectionStore.getState().setError(errorMessage(error));
/** For answers to the gateway's own requests: a failed answer is not reported or retried. */
const ignoreFailure = () => {};

const acceptAll: Filter = () => true;
/** For requests that run or read things on this machine: another runtime's request is refused. */
const MACHINE: Filter = targetsThisMachine;
const R: Filter = matchesRuntimeSession;
const C: Filter = shouldHandleConversationEvent;
const C_TRACK: Filter = shouldTrackConversationEvent;
const W: Filter = shouldHandleWorkspaceEvent;
const W_CHECKPOINT: Filter = shouldHandleCheckpointEvent;

/** Accepted by the switch and ignored. */
const drop: Handler = () => {};

const agentHandler: Handler = ({ message, payload }) => handleAgentMessage(message.type, payload);

const activityHandler: Handler = ({ message, payload, jotaiStore }) =>
  handleActivityMessage(message.type, payload, jotaiStore);
const planHandler: Handler = ({ message, payload }) => handlePlanMessage(message.type, payload);
const planChatAnswerHandler: Handler = planHandler;
const cascadeHandler: Handler = ({ message, payload }) => handleCascadeMessage(message.type, payload);
const todoHandler: Handler = ({ message, payload }) => handleTodoMessage(message.type, payload);
const checkpointHandler: Handler = ({ message, payload }) => handleCheckpointMessage(message.type, payload);

/** The status is answered by the handler; should it reject, the failure answer is sent here. */
const gitStatusRequest: Handler = (context) =>
  deferred(
    ({ payload }) => handleGitStatusRequest(payload),
    (error) => void sendWorkspaceRuntimeMessage(gitStatusFailure(context.payload, error)).catch(reportAsLastError),
  )(context);

/**
 * Started and not awaited; the handler answers every outcome itself. It rejects only when even
 * its failure answer could not be sent, which leaves nothing more to do.
 */
const workspaceRequestHandler: Handler = deferred(
  async ({ message, payload }) => workUnitRequestHandler(message.type)?.(payload, readText(message.requestId)),
  () => {},
);

function snapshotReply({ message, payload }: RouteContext): void {
  const snapshots = getSessionSnapshotClient();
  switch (message.type) {
    case "plan_snapshot_response":
      snapshots?.onPlanSnapshotResponse(payload, message.correlationId);
      return;
    case "cascade_snapshot_response":
      snapshots?.onCascadeSnapshotResponse(payload, message.correlationId);
      return;
    default: {
      const surface = message.type === "plan_snapshot_error" ? "plan" : "cascade";
      const reason = typeof payload.error === "string" ? payload.error : undefined;
      snapshots?.onSnapshotError(surface, message.correlationId, reason);
    }
  }
}

const withPayload =
  (handle: (payload: JsonObject) => void): Handler =>
  ({ payload }) =>
    handle(payload);
const withStore =
  (handle: (payload: JsonObject, jotaiStore: JotaiStore) => void): Handler =>
  ({ payload, jotaiStore }) =>
    handle(payload, jotaiStore);

function buildRoutingTable(): Map<string, Route> {
  const table = new Map<string, Route>();
  const rows = (types: readonly string[], filter: Filter, handle: Handler) => {
    for (const type of types) table.set(type, { filter, handle });
  };

  rows(["error", "auth.error"], acceptAll, ({ message, payload }) => handleGatewayError(message, payload));
  rows(["hello_ack"], acceptAll, ({ message, jotaiStore }) => handleHelloAck(message, jotaiStore));
  rows(["user.preferences.update"], acceptAll, withPayload(handleUserPreferencesUpdate));
  rows(
    ["plan_snapshot_response", "plan_snapshot_error", "cascade_snapshot_response", "cascade_snapshot_error"],
    acceptAll,
    snapshotReply,
  );

  // Conversation and stream messages.
  rows(["conversation_created"], C, drop);
  rows(["user_message"], C_TRACK, withPayload(stream.handleUserMessage));
  rows(["sync_conversation_message"], C_TRACK, withPayload(stream.handleSyncedConversationMessage));
  rows(["stream_start", "ai.stream.start"], C, withStore(stream.handleStreamStart));
  rows(["stream_token", "ai.stream.chunk"], C, withStore(stream.handleStreamChunk));
  rows(["stream_complete", "ai.stream.complete"], C, withStore(stream.handleStreamComplete));
  rows(["stream_error", "ai.stream.error"], C, withStore(stream.handleStreamError));
  rows(
    ["ai.brainstorm.question", "ai.brainstorm.approach", "ai.verification.result", "ai.tdd.phase"],
    R,
    ({ message, payload }) => stream.handleWorkflowPhase(message.type, payload),
  );
  rows(["queue.position"], acceptAll, withPayload(stream.handleQueuePosition));
  rows(
    ["get_conversation_history"],
    acceptAll,
    deferred(({ payload }) => handleConversationHistoryRequest(payload), ignoreFailure),
  );
  rows(
    ["get_conversation"],
    acceptAll,
    deferred(({ payload }) => handleConversationRequest(payload), ignoreFailure),
  );
  rows(
    [
      "queue.processing",
      "balance_info",
      "quota.status",
      "debug.thinking",
      "debug.hypotheses",
      "debug.fixApplied",
      "debug.error",
    ],
    acceptAll,
    drop,
  );

  // Activity feed.
  rows(["agent_error"], acceptAll, activityHandler);
  rows(["agent_progress", "agent.worklog", "agent_response"], C, activityHandler);
  rows(
    [
      "ai.stream.tool.start",
      "tool_execution_started",
      "tool_execution_error",
      "tool_execution_status",
      "ai.activity.update",
    ],
    R,
    activityHandler,
  );
  // A completed write of the agent may change the previewed app: the phone preview reloads.
  rows(["ai.stream.tool.complete", "tool_execution_completed"], R, (context) => {
    activityHandler(context);
    notifyMobilePreviewOnWrite(context.payload);
  });

  // Plans and cascades.
  rows(["ai.plan.started", "ai.plan.generated", "ai.plan.thinking", "ai.plan.discarded"], C, planHandler);
  rows(["ai.plan.chat_answer"], C_TRACK, planChatAnswerHandler);
  rows(
    [
      "ai.plan.accepted",
      "ai.plan.rejected",
      "ai.plan.step.start",
      "ai.plan.step.complete",
      "ai.plan.step.error",
      "ai.plan.complete",
      "ai.plan.cancelled",
      "ai.plan.modified",
      "ai.plan.error",
    ],
    R,
    planHandler,
  );
  rows(
    [
      "cascade.flow.created",
      "cascade.flow.started",
      "cascade.step.approval_required",
      "cascade.step.recovery_required",
      "cascade.step.started",
      "cascade.step.approved",
      "cascade.step.rejected",
      "cascade.step.completed",
      "cascade.step.failed",
      "cascade.flow.completed",
      "cascade.flow.cancelled",
      "cascade.flow.status.response",
      "cascade.flow.query.response",
    ],
    C,
    cascadeHandler,
  );

  // Background and cloud agents.
  rows(
    [
      "agent.workunit.created",
      "agent.workunit.updated",
      "cloud.agent.spawned",
      "cloud.agent.progress",
      "cloud.agent.completed",
      "cloud.agent.failed",
      "cloud.agent.cancelled",
      "background.agent.plan.ready",
      "background.agent.approval.required",
      "background.agent.progress",
      "background.agent.paused",
      "background.agent.resumed",
      "background.agent.completed",
      "background.agent.failed",
      "background.agent.cancelled",
    ],
    R,
    agentHandler,
  );
  rows(["agent.workunit.timeline.appended", "cloud_agent_response", "background_agent_response"], W, agentHandler);
  rows(["background_agent_error", "cloud_agent_error"], acceptAll, agentHandler);

  // The tool-call road.
  rows(["tool_call_request"], MACHINE, withPayload(onToolCallRequest));
  rows(["tool_call_cancel"], MACHINE, withPayload(onToolCallCancel));
  rows(["execute_mobile_command"], acceptAll, withPayload(onExecuteMobileCommand));
  rows(["terminal_operation_request"], MACHINE, withPayload(onTerminalOperationRequest));

  // Approvals, turbo mode, custom modes, context usage, cost controls.
  rows(
    [
      "tool_approval_required",
      "tool_approval_resolved",
      "tool_approval_updated",
      "tool.batch.approval.required",
      "tool.batch.approval.resolved",
      "approval.session.created",
      "approval.session.updated",
      "approval.session.resolved",
      "approval.session.expired",
    ],
    R,
    ({ message, payload }) => handleApprovalMessage(message.type, payload),
  );
  rows(["guardian.tool.classified"], acceptAll, withPayload(handleGuardianClassified));
  rows(["turbo_mode.status"], acceptAll, withPayload(handleTurboModeStatus));
  rows(["turbo_mode.config_updated"], acceptAll, withPayload(handleTurboModeConfigUpdated));
  rows(["turbo_mode.auto_approved"], acceptAll, withPayload(handleTurboModeAutoApproved));
  rows(["turbo_mode.blocked"], acceptAll, withPayload(handleTurboModeBlocked));
  rows(["turbo_mode_error"], acceptAll, ({ message, payload }) => handleTurboModeError(message, payload));
  rows(["custom_modes_response", "mode.generated", "mode_error"], acceptAll, ({ message, payload }) =>
    handleCustomModesMessage(message, payload),
  );
  rows(["context.usage.update"], acceptAll, withPayload(storeContextUsage));
  rows(
    [
      "balance_error",
      "balance_warning",
      "quota.exhausted",
      "cost.warning",
      "ai.preflight.estimate.result",
      "ai.preflight.estimate.error",
      "ai.zaduviruv.savings.result",
      "ai.zaduviruv.hardcap.state",
      "ai.zaduviruv.hardcap.hit",
    ],
    acceptAll,
    ({ message, payload }) => handleCostControlMessage(message.type, payload),
  );

  // MCP servers: given the whole message. The status and settings messages update the MCP store;
  // "user_settings_error" records its error there and is otherwise dropped.
  rows(MCP_GATEWAY_MESSAGE_TYPES, acceptAll, ({ message }) => void applyMcpGatewayMessage(message));
  rows(
    ["mcp.server.start"],
    MACHINE,
    deferred(({ message }) => handleMcpServerStart(message), reportAsLastError),
  );
  rows(
    ["mcp.server.stop"],
    MACHINE,
    deferred(({ message }) => handleMcpServerStop(message), reportAsLastError),
  );
  rows(
    ["mcp.tool.execute"],
    MACHINE,
    deferred(({ message }) => handleMcpToolExecute(message), reportAsLastError),
  );

  // Preview requests, given the whole message: one without a top-level requestId is dropped.
  rows(PREVIEW_CONTROL_TYPES, acceptAll, ({ message }) => void maybeHandlePreviewControlMessage(message));

  // Workspace, git and checkpoints.
  rows(
    ["fs:list_directory", "file_list"],
    MACHINE,
    deferred(({ payload }) => handleWorkspaceListRequest(payload), reportAsLastError),
  );
  rows(
    ["fs:read_file", "file_read", "read_file"],
    MACHINE,
    deferred(({ payload }) => handleWorkspaceReadRequest(payload), reportAsLastError),
  );
  rows(["git.status"], MACHINE, gitStatusRequest);
  rows(["todo.list", "todo.categorized", "todo.fixStarted", "todo.fixComplete", "todo.error"], acceptAll, todoHandler);
  rows(["checkpoint.error"], acceptAll, checkpointHandler);
  rows(["checkpoint.created"], W_CHECKPOINT, checkpointHandler);
  rows(
    ["checkpoint.list.response", "checkpoint.reverted", "checkpoint.renamed", "checkpoint.deleted"],
    W,
    checkpointHandler,
  );
  rows(
    [
      "workspace.worktree.create",
      "workspace.worktree.remove",
      "workspace.checkpoint.create",
      "workspace.checkpoint.restore.preview",
      "workspace.checkpoint.restore.apply",
    ],
    R,
    workspaceRequestHandler,
  );

  // Skills library.
  rows(["library.skill.installed"], acceptAll, withPayload(handleLibrarySkillInstalled));
  rows(["library.skill.updated"], acceptAll, withPayload(handleLibrarySkillUpdated));
  rows(["library.skill.removed"], acceptAll, withPayload(handleLibrarySkillRemoved));
  rows(["library.registry.refreshed"], acceptAll, withPayload(handleLibraryRegistryRefreshed));
  return table;
}

let routingTable: Map<string, Route> | null = null;

/** Whether the row of `type` accepts the merged payload; false for a type not in the table. */
export function routeAccepts(type: string, payload: JsonObject): boolean {
  routingTable ??= buildRoutingTable();
  return routingTable.get(type)?.filter(payload) ?? false;
}

function routeMessage(message: GatewayMessage, payload: JsonObject, jotaiStore: JotaiStore): void {
  routingTable ??= buildRoutingTable();
  const route = routingTable.get(message.type);
  if (route === undefined || !route.filter(payload)) return;
  route.handle({ message, payload, jotaiStore });
}

/**
 * The key requests' replies are claimed before the routing: an "error" that answers a key request
 * fails only that request and never reaches the "error" row, which would tear the runtime down.
 * True when the message was claimed.
 */
function claimedBeforeRouting(message: GatewayMessage): boolean {
  const error = isJsonObject(message.error) ? message.error : undefined;
  return handleByokRpcEvent({
    type: message.type,
    requestId: typeof message.requestId === "string" ? message.requestId : undefined,
    data: message.data,
    error,
  });
}

/** Handles one event of the connection's channel completely before it returns. */
export function dispatchWsEvent(event: WsEvent, jotaiStore: JotaiStore = getDefaultStore()): void {
  const connection = useConnectionStore.getState();
  switch (event.kind) {
    case "status":
      // The runtime is ready only after "hello_ack", whatever the link reports.
      useConnectionStore.setState({ status: event.status, lastError: null, runtimeState: "awaiting_handshake" });
      return;
    case "error":
      connection.setError(event.message);
      return;
    case "message": {
      // Any message proves the link alive and clears a stale disconnected state (the store is
      // left alone when it already says so, sparing its listeners a notice per message).
      if (connection.status !== "connected" || connection.lastError !== null) {
        useConnectionStore.setState({ status: "connected", lastError: null });
      }
      if (!isGatewayMessage(event.data)) return;
      if (claimedBeforeRouting(event.data)) return;
      noteReplayProgress(event.data);
      routeMessage(event.data, resolveGatewayPayload(event.data), jotaiStore);
      return;
    }
  }
}
