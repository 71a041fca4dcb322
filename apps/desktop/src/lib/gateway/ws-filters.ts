// The acceptance filters the dispatcher applies before a message reaches its handler. Each reads
// the merged payload and the current store state; only the conversation filter changes anything
// (it adopts the payload's conversation when none is active).
import { useConnectionStore } from "../../stores/connection-store";
import type { MessageOrigin } from "../../types/session";
import { useSessionStore } from "../../stores/session-store";
import { isJsonObject, readText, type JsonObject } from "./gateway-message";
import { workspaceIdOf } from "../workspace/workspace-id";

const ORIGINS: readonly MessageOrigin[] = ["desktop", "mobile", "vscode", "codex"];

/** The payload's `sourceDevice` when it is exactly one of the four origins. */
export function normalizeOrigin(value: unknown): MessageOrigin | undefined {
  return ORIGINS.find((origin) => origin === value);
}

/**
 * Untargeted payloads pass. A targeted one passes only when it names this runtime; before the
 * runtime id is known it passes, except during the handshake, when it cannot be matched yet.
 */
export function matchesRuntimeSession(payload: JsonObject): boolean {
  const target = readText(payload.targetSession);
  if (target === null) return true;
  const runtimeSessionId = readText(useSessionStore.getState().runtimeSessionId);
  if (runtimeSessionId === null) return useConnectionStore.getState().runtimeState !== "awaiting_handshake";
  return target === runtimeSessionId;
}

/**
 * For requests that act on this machine: a payload that names another runtime is refused. With
 * no target, or while this desktop holds no runtime id yet, the request passes.
 */
export function targetsThisMachine(payload: JsonObject): boolean {
  const target = readText(payload.targetSession);
  const runtimeSessionId = readText(useSessionStore.getState().runtimeSessionId);
  return target === null || runtimeSessionId === null || target === runtimeSessionId;
}

export function isMobileOrigin(payload: JsonObject): boolean {
  return payload.sourceDevice === "mobile";
}

export function readConversationId(payload: JsonObject): string | null {
  return readText(payload.conversationId);
}

export function shouldTrackConversationPayload(conversationId: string | null, payload: JsonObject): boolean {
  const session = useSessionStore.getState();
  // A new chat the user has not sent anything in yet takes nothing from the gateway.
  if (session.localNewConversationPending) return false;
  const active = session.conversationId;
  if (conversationId === null) return active === null && !isMobileOrigin(payload);
  if (session.isConversationDeleted(conversationId)) return false;
  if (active === null && isMobileOrigin(payload)) return false;
  return active === null || conversationId === active;
}

/** Makes the id the active conversation when none is active; never replaces one. */
export function adoptConversation(conversationId: string | null): string | null {
  const session = useSessionStore.getState();
  if (conversationId !== null && session.conversationId === null) session.setConversationId(conversationId);
  return useSessionStore.getState().conversationId;
}

/** Runtime session, then conversation tracking, accepting only after both; then adoption. */
export function shouldHandleConversationEvent(payload: JsonObject): boolean {
  if (!matchesRuntimeSession(payload)) return false;
  const conversationId = readConversationId(payload);
  if (!shouldTrackConversationPayload(conversationId, payload)) return false;
  adoptConversation(conversationId);
  return true;
}

/** Runtime session and conversation tracking, without adoption (the handler adopts). */
export function shouldTrackConversationEvent(payload: JsonObject): boolean {
  return matchesRuntimeSession(payload) && shouldTrackConversationPayload(readConversationId(payload), payload);
}

export function matchesWorkspaceScope(payload: JsonObject): boolean {
  const workspaceId = readText(payload.workspaceId);
  if (workspaceId === null) return true;
  const open = workspaceIdOf(useSessionStore.getState().workspace);
  return open === null || workspaceId === open;
}

export function shouldHandleWorkspaceEvent(payload: JsonObject): boolean {
  return matchesRuntimeSession(payload) && matchesWorkspaceScope(payload);
}

/** The workspace filter over the payload with its nested `checkpoint` record laid over it. */
export function shouldHandleCheckpointEvent(payload: JsonObject): boolean {
  const checkpoint = isJsonObject(payload.checkpoint) ? payload.checkpoint : {};
  return shouldHandleWorkspaceEvent({ ...payload, ...checkpoint });
}
