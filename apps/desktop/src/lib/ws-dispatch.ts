// The one entry through which everything the native WebSocket client reports reaches the
// interface, with the resume state that lets a new connection continue the gateway session of
// the previous one, and the handling of the handshake messages.
import { getDefaultStore } from "jotai";

import { useCapabilityStore, readCapabilities, readFeatureProjection } from "../stores/capability-store";
import { useConnectionStore } from "../stores/connection-store";
import { useSessionStore } from "../stores/session-store";
import type { WsEvent } from "../types/native-ipc";
import { wsDisconnect } from "../types/native-ipc";
import {
  isGatewayMessage,
  isJsonObject,
  readNumber,
  readText,
  resolveGatewayPayload,
  type GatewayMessage,
  type JsonObject,
} from "./gateway-message";
import { requestSupplementalHydration } from "./runtime-hydration";
import { resetWorkspaceScopedDesktopState } from "./runtime-store-reset";
import { getSessionSnapshotClient } from "./session-snapshot";
import { workspaceIdOf } from "./workspace-id";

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

function routeMessage(message: GatewayMessage, payload: JsonObject, jotaiStore: JotaiStore): void {
  const snapshots = getSessionSnapshotClient();
  switch (message.type) {
    case "error":
    case "auth.error":
      handleGatewayError(message, payload);
      return;
    case "hello_ack":
      handleHelloAck(message, jotaiStore);
      return;
    case "plan_snapshot_response":
      snapshots?.onPlanSnapshotResponse(payload, message.correlationId);
      return;
    case "cascade_snapshot_response":
      snapshots?.onCascadeSnapshotResponse(payload, message.correlationId);
      return;
    case "plan_snapshot_error":
    case "cascade_snapshot_error": {
      const surface = message.type === "plan_snapshot_error" ? "plan" : "cascade";
      const reason = typeof payload.error === "string" ? payload.error : undefined;
      snapshots?.onSnapshotError(surface, message.correlationId, reason);
      return;
    }
    default:
      // Types without a handler here are dropped without a trace.
      return;
  }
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
      // Any message proves the link alive and clears a stale disconnected state.
      useConnectionStore.setState({ status: "connected", lastError: null });
      if (!isGatewayMessage(event.data)) return;
      noteReplayProgress(event.data);
      routeMessage(event.data, resolveGatewayPayload(event.data), jotaiStore);
      return;
    }
  }
}
