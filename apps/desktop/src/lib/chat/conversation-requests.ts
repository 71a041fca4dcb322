// Answers to the gateway's requests for the conversations this desktop holds: a list of previews
// ("get_conversation_history") and one conversation with its messages ("get_conversation"). Both
// read the session store when they run, so the active conversation's messages that are not yet
// stored are included.
import { useSessionStore, type SessionState } from "../../stores/session-store";
import type { ChatMessage, ConversationRecord } from "../../types/session";
import { readNumber, readText, type JsonObject } from "../gateway/gateway-message";
import { sendWorkspaceRuntimeMessage } from "../gateway/gateway-send";
import { workspaceIdOf, workspacePathOf } from "../workspace-identity";

const UNTITLED = "Desktop conversation";
const WORKSPACE_MISMATCH = "Workspace mismatch: this desktop runtime does not own the requested workspace";
const NOT_FOUND = "Conversation not found on this desktop runtime";
const SOURCE = { sourceSurface: "desktop_app" } as const;
const TITLE_CHARS = 80;
const PREVIEW_CHARS = 100;
const DEFAULT_LIMIT = 50;
const MAX_LIMIT = 100;

const iso = (ms: number) => new Date(ms).toISOString();

/**
 * A request without a workspace id is for this desktop; one with an id only when it names the
 * open workspace, so no scoped request matches while no workspace is open. An id that is not a
 * non-empty text counts as none, as every incoming text field does.
 */
export function workspaceMatchesRequest(payload: JsonObject, state: Pick<SessionState, "workspace">): boolean {
  const requested = readText(payload.workspaceId);
  if (requested === null) return true;
  const open = workspaceIdOf(state.workspace);
  return open !== null && requested === open;
}

/** The conversation being shown, built from the in-memory messages; none without messages. */
export function activeConversationRecord(state: SessionState): ConversationRecord | null {
  const { conversationId, messages } = state;
  if (conversationId === null || messages.length === 0) return null;
  const times = messages.map((m) => m.ts);
  const firstUser = messages.find((m) => m.role === "user");
  const record: ConversationRecord = {
    id: conversationId,
    title: firstUser === undefined ? UNTITLED : firstUser.content.slice(0, TITLE_CHARS),
    createdAt: Math.min(...times),
    updatedAt: Math.max(...times),
    messageCount: messages.length,
    messages,
  };
  const path = workspacePathOf(state.workspace);
  if (path !== null) record.workspacePath = path;
  return record;
}

/**
 * The open workspace's conversations (all of them without a workspace): the stored ones in their
 * order, or, while a conversation is shown, that one with the others, newest first.
 */
export function desktopConversationRecords(state: SessionState): ConversationRecord[] {
  const path = workspacePathOf(state.workspace);
  const stored = state.conversations.filter(
    (c) => path === null || c.workspacePath === undefined || c.workspacePath === path,
  );
  const active = activeConversationRecord(state);
  if (active === null) return stored;
  return [active, ...stored.filter((c) => c.id !== active.id)].sort((a, b) => b.updatedAt - a.updatedAt);
}

function modeOf(record: ConversationRecord, state: SessionState): string {
  return record.id === state.conversationId ? state.currentMode : "aiChat";
}

function preview(record: ConversationRecord, state: SessionState) {
  const last = record.messages[record.messages.length - 1];
  return {
    id: record.id,
    title: record.title === "" ? UNTITLED : record.title,
    mode: modeOf(record, state),
    messageCount: record.messageCount,
    createdAt: iso(record.createdAt),
    updatedAt: iso(record.updatedAt),
    lastMessage: last === undefined ? null : last.content.slice(0, PREVIEW_CHARS),
    metadata: SOURCE,
  };
}

function responseMessage(message: ChatMessage) {
  return {
    id: message.id,
    role: message.role,
    content: message.content,
    timestamp: iso(message.ts),
    ...(message.model === undefined ? {} : { model: message.model }),
    ...(message.attachments !== undefined && message.attachments.length > 0 ? { images: message.attachments } : {}),
  };
}

function responseRecord(record: ConversationRecord, state: SessionState) {
  return {
    id: record.id,
    title: record.title === "" ? UNTITLED : record.title,
    mode: modeOf(record, state),
    createdAt: iso(record.createdAt),
    updatedAt: iso(record.updatedAt),
    metadata: SOURCE,
    messages: record.messages.map(responseMessage),
  };
}

const requestIdOf = (payload: JsonObject) => readText(payload.requestId) ?? crypto.randomUUID();

function limitOf(payload: JsonObject): number {
  const limit = readNumber(payload.limit);
  if (limit === null) return DEFAULT_LIMIT;
  return Math.min(MAX_LIMIT, Math.max(1, Math.floor(limit)));
}

/** Answers "get_conversation_history" with previews of this workspace's conversations. */
export async function handleConversationHistoryRequest(payload: JsonObject): Promise<void> {
  const requestId = requestIdOf(payload);
  const state = useSessionStore.getState();
  if (!workspaceMatchesRequest(payload, state)) {
    await sendWorkspaceRuntimeMessage({
      type: "conversation_history_response",
      data: { requestId, success: false, conversations: [], error: WORKSPACE_MISMATCH },
    });
    return;
  }
  const conversations = desktopConversationRecords(state)
    .slice(0, limitOf(payload))
    .map((record) => preview(record, state));
  await sendWorkspaceRuntimeMessage({
    type: "conversation_history_response",
    data: {
      requestId,
      success: true,
      conversations,
      totalCount: conversations.length,
      timestamp: new Date().toISOString(),
    },
  });
}

/** Answers "get_conversation" with one conversation and its messages; a mismatch as not found. */
export async function handleConversationRequest(payload: JsonObject): Promise<void> {
  const requestId = requestIdOf(payload);
  const conversationId = readText(payload.conversationId);
  const state = useSessionStore.getState();
  const record =
    conversationId !== null && workspaceMatchesRequest(payload, state)
      ? desktopConversationRecords(state).find((c) => c.id === conversationId)
      : undefined;
  await sendWorkspaceRuntimeMessage({
    type: "conversation_response",
    data: {
      requestId,
      conversationId,
      success: record !== undefined,
      conversation: record === undefined ? null : responseRecord(record, state),
      error: record === undefined ? NOT_FOUND : null,
      timestamp: new Date().toISOString(),
    },
  });
}
