// Streamed answers and relayed conversation messages: a streamed answer is assembled from its
// start, chunks and completion by its message id; its text lives in the streaming slot while it
// streams and is then stored once in the session store and shown in the timeline. Messages that
// other surfaces relay are added without duplicates.
import { t } from "@lingui/core/macro";
import type { getDefaultStore } from "jotai";

import {
  appendStreamingChunkAtom,
  endStreamingMessageAtom,
  startStreamingMessageAtom,
} from "../../atoms/streaming-atoms";
import { useConnectionStore } from "../../stores/connection-store";
import { useLibraryStore } from "../../stores/library-store";
import { useSessionStore } from "../../stores/session-store";
import type { ChatAttachment, ChatMessage, MessageOrigin } from "../../types/session";
import { newItemId, useTimelineStore, type ItemRouting, type RenderableAttachment } from "../../stores/timeline-store";
import { EXECUTION_ROUTES, MODEL_TIERS, SURFACE_MODES, WORKFLOW_PHASES } from "../ai-routing";
import type { ExecutionRoute, ModelTier, SurfaceMode, WorkflowPhase } from "../ai-routing";
import { recordBackgroundChatNotification } from "../app-badge";
import { normalizeRenderableAttachments } from "./attachments";
import { storeContextUsage } from "./context-usage";
import { formatByokNotice, isByokErrorCode } from "../byok-error-codes";
import { isJsonObject, readNumber, readText, type JsonObject } from "../gateway/gateway-message";
import { completeMobileCommand, failMobileCommand } from "../tools/tool-call-handlers";
import { extractSkillActivations, stripVelkMarkers } from "./velk-markers";
import { adoptConversation, normalizeOrigin, readConversationId } from "../gateway/ws-filters";

type JotaiStore = ReturnType<typeof getDefaultStore>;

export const assistantSyncDedupWindowMs = 10_000;
export const userEchoDedupWindowMs = 10_000;

const RUNTIME_CONTEXT_TAGS = [
  "<mode_instructions",
  "<routing_context>",
  "<workflow_preferences>",
  "<workspace_root>",
  "<user_request>",
];
const USER_REQUEST = /<user_request>\s*([\s\S]*?)\s*<\/user_request>/i;
const CONTEXT_HIDDEN = "Internal runtime context hidden";
const STREAM_ERROR = "stream error";
const ASSISTANT_PREFIX = "assistant:";

// In-flight streams, kept apart by message id; never persisted and never reset with the stores.
const inFlightStreamMessageIdByConversation = new Map<string, string>();
const inFlightStreamMessageIdWithoutConversation = new Set<string>();

export function readMessageId(payload: JsonObject): string | null {
  return readText(payload.messageId) ?? readText(payload.requestId);
}

export function readFinalResponseText(payload: JsonObject): string {
  for (const key of ["fullResponse", "response", "answer", "message", "content", "text"]) {
    const value = readText(payload[key]);
    if (value !== null) return value;
  }
  return "";
}

export function readTimestamp(value: unknown): number {
  const number = readNumber(value);
  if (number !== null) return number;
  const parsed = typeof value === "string" ? Date.parse(value) : Number.NaN;
  return Number.isFinite(parsed) ? parsed : Date.now();
}

/** A relayed text without the agent's runtime context: only the user's own request shows. */
export function sanitizeVisibleConversationText(text: string): string {
  const trimmed = text.trim();
  if (!RUNTIME_CONTEXT_TAGS.some((tag) => trimmed.includes(tag))) return stripVelkMarkers(text);
  const request = USER_REQUEST.exec(trimmed)?.[1]?.trim() ?? "";
  return request === "" ? CONTEXT_HIDDEN : stripVelkMarkers(request);
}

export function recentConversationDuplicate(message: ChatMessage): boolean {
  const window = message.role === "assistant" ? assistantSyncDedupWindowMs : userEchoDedupWindowMs;
  const relayedFromDesktop = message.origin === undefined || message.origin === "desktop";
  return useSessionStore
    .getState()
    .messages.some(
      (held) =>
        held.role === message.role &&
        held.content === message.content &&
        Math.abs(held.ts - message.ts) <= window &&
        (message.role === "assistant" || relayedFromDesktop || held.origin === "desktop"),
    );
}

/** Adds the message unless it is a recent duplicate; the store itself ignores a held id. */
export function appendConversationMessage(message: ChatMessage): void {
  if (recentConversationDuplicate(message)) return;
  useSessionStore.getState().appendMessage(message);
}

function idIsHeld(id: string): boolean {
  return (
    useSessionStore.getState().messages.some((m) => m.id === id) ||
    useTimelineStore.getState().items.some((item) => item.id === id)
  );
}

/** An id for a new assistant message that no stored message and no timeline item holds. */
export function uniqueAssistantMessageId(preferred: string | null | undefined): string {
  const id = preferred !== undefined && preferred !== null && preferred !== "" ? preferred : newItemId();
  if (!idIsHeld(id)) return id;
  const prefixed = id.startsWith(ASSISTANT_PREFIX) ? id : `${ASSISTANT_PREFIX}${id}`;
  if (!idIsHeld(prefixed)) return prefixed;
  for (let n = 2; ; n += 1) {
    if (!idIsHeld(`${prefixed}:${n}`)) return `${prefixed}:${n}`;
  }
}

export function appendAssistantConversationMessage(input: {
  id?: string | null;
  content: string;
  origin?: MessageOrigin;
  model?: string;
}): string {
  const id = uniqueAssistantMessageId(input.id);
  const origin = input.origin ?? "desktop";
  const message: ChatMessage = { id, role: "assistant", content: input.content, ts: Date.now(), origin };
  if (input.model !== undefined) message.model = input.model;
  appendConversationMessage(message);
  return id;
}

/**
 * The id under which a streamed answer is stored: its own, unless a message of another role
 * already holds it (the desktop sends its user message's id as the request id, and a gateway
 * may echo that id on the answer), in which case the prefixed id keeps the answer.
 */
function storedAnswerId(id: string): string {
  const clash = useSessionStore.getState().messages.some((m) => m.id === id && m.role !== "assistant");
  return clash && !id.startsWith(ASSISTANT_PREFIX) ? `${ASSISTANT_PREFIX}${id}` : id;
}

export interface HistoryEntry {
  role: "user" | "assistant";
  content: string;
  images?: ChatAttachment[];
}

/** The active conversation's messages as chat history, leaving out blank ones. */
export function conversationHistoryFromState(): HistoryEntry[] {
  return useSessionStore
    .getState()
    .messages.filter((m) => m.content.trim() !== "")
    .map((m) => {
      const entry: HistoryEntry = { role: m.role, content: m.content };
      if (m.attachments !== undefined) entry.images = m.attachments;
      return entry;
    });
}

function storedAttachments(renderable: RenderableAttachment[], raw: unknown): ChatAttachment[] {
  const entries = Array.isArray(raw) ? raw.filter(isJsonObject) : [];
  return renderable.map((attachment) => {
    const source = entries.find((entry) => entry.id === attachment.id) ?? {};
    const stored: ChatAttachment = {
      id: attachment.id,
      name: attachment.name,
      type: attachment.type,
      size: attachment.size,
      content: typeof source.content === "string" ? source.content : "",
    };
    if (attachment.preview !== undefined) stored.preview = attachment.preview;
    for (const key of ["contentRef", "contentUrl", "url"] as const) {
      const field = source[key];
      if (typeof field === "string") stored[key] = field;
    }
    return stored;
  });
}

interface RelayedMessage {
  role: "user" | "assistant";
  text: string;
  conversationId: string | null;
  messageId: string | null;
  timestamp: unknown;
  rawAttachments: unknown;
  origin: MessageOrigin | undefined;
}

function storeRelayedMessage(relayed: RelayedMessage, showInTimeline: boolean): void {
  const visible = sanitizeVisibleConversationText(relayed.text);
  adoptConversation(relayed.conversationId);
  const ts = readTimestamp(relayed.timestamp);
  const id = relayed.messageId ?? `${relayed.role}:${relayed.conversationId ?? "unknown"}:${ts}:${visible}`;
  const renderable = normalizeRenderableAttachments(relayed.rawAttachments);
  const message: ChatMessage = { id, role: relayed.role, content: visible, ts };
  if (relayed.origin !== undefined) message.origin = relayed.origin;
  if (renderable.length > 0) message.attachments = storedAttachments(renderable, relayed.rawAttachments);
  appendConversationMessage(message);
  if (!showInTimeline) return;
  const attachments = renderable.length > 0 ? renderable : undefined;
  useTimelineStore.getState().appendUserText({ id, content: visible, ts, origin: relayed.origin, attachments });
}

export function handleUserMessage(payload: JsonObject): void {
  const text = (value: unknown) => (typeof value === "string" ? value : null);
  const raw = text(payload.message) ?? text(payload.content) ?? "";
  if (raw === "") return;
  storeRelayedMessage(
    {
      role: "user",
      text: raw,
      conversationId: readConversationId(payload),
      messageId: readText(payload.messageId),
      timestamp: payload.timestamp,
      rawAttachments: payload.images,
      origin: normalizeOrigin(payload.sourceDevice),
    },
    true,
  );
}

export function handleSyncedConversationMessage(payload: JsonObject): void {
  const inner = payload.message;
  if (!isJsonObject(inner) || (inner.role !== "user" && inner.role !== "assistant")) return;
  const content = readText(inner.content);
  if (content === null) return;
  storeRelayedMessage(
    {
      role: inner.role,
      text: content,
      conversationId: readConversationId(payload),
      messageId: readText(inner.messageId),
      timestamp: inner.timestamp,
      rawAttachments: Array.isArray(inner.attachments) ? inner.attachments : inner.images,
      origin: normalizeOrigin(payload.sourceDevice),
    },
    // An assistant message shows once the timeline is rebuilt from the stored conversation.
    inner.role === "user",
  );
}

export function handleStreamStart(payload: JsonObject, jotaiStore: JotaiStore): void {
  const id = readMessageId(payload) ?? newItemId();
  const conversationId = readConversationId(payload);
  if (conversationId !== null) inFlightStreamMessageIdByConversation.set(conversationId, id);
  else inFlightStreamMessageIdWithoutConversation.add(id);
  const model = readText(payload.model) ?? undefined;
  jotaiStore.set(startStreamingMessageAtom, model === undefined ? { id } : { id, model });
  useTimelineStore.getState().beginStream({ id, model });
}

function resolveChunkMessageId(payload: JsonObject): string | null {
  const own = readMessageId(payload);
  if (own !== null) return own;
  const conversationId = readConversationId(payload) ?? useSessionStore.getState().conversationId;
  const tracked = conversationId !== null ? inFlightStreamMessageIdByConversation.get(conversationId) : undefined;
  if (tracked !== undefined) return tracked;
  if (inFlightStreamMessageIdWithoutConversation.size === 1) {
    return [...inFlightStreamMessageIdWithoutConversation][0] ?? null;
  }
  return useTimelineStore.getState().activeStreamItemId;
}

export function handleStreamChunk(payload: JsonObject, jotaiStore: JotaiStore): void {
  const field = ["text", "delta", "token"].map((key) => payload[key]).find((value) => value !== undefined);
  const chunk = typeof field === "string" ? field : "";
  const id = resolveChunkMessageId(payload);
  if (chunk === "" || id === null) return;
  jotaiStore.set(appendStreamingChunkAtom, { id, chunk });
  useTimelineStore.getState().appendChunk(id, chunk);
}

/** A stream's end: its conversation's entry goes when the end names no id or names that stream. */
function forgetInFlight(payload: JsonObject, id: string | null): void {
  const conversationId = readConversationId(payload) ?? useSessionStore.getState().conversationId;
  if (conversationId !== null) {
    const tracked = inFlightStreamMessageIdByConversation.get(conversationId);
    const named = readMessageId(payload);
    if (named === null || tracked === named) inFlightStreamMessageIdByConversation.delete(conversationId);
  }
  if (id !== null) inFlightStreamMessageIdWithoutConversation.delete(id);
}

function readTextIn<T extends string>(list: readonly T[], value: unknown, upper: boolean): T | undefined {
  if (typeof value !== "string") return undefined;
  const folded = upper ? value.trim().toUpperCase() : value.trim().toLowerCase();
  return (list as readonly string[]).includes(folded) ? (value as T) : undefined;
}

export function extractRoutingFromPayload(payload: JsonObject): ItemRouting {
  const routing: ItemRouting = {};
  const surfaceMode = readTextIn<SurfaceMode>(SURFACE_MODES, payload.surfaceMode, false);
  const executionRoute = readTextIn<ExecutionRoute>(EXECUTION_ROUTES, payload.executionRoute, true);
  const workflowPhase = readTextIn<WorkflowPhase>(WORKFLOW_PHASES, payload.workflowPhase, false);
  const modelTier = MODEL_TIERS.find((tier): tier is ModelTier => tier === payload.modelTier);
  if (surfaceMode !== undefined) routing.surfaceMode = surfaceMode;
  if (executionRoute !== undefined) routing.executionRoute = executionRoute;
  if (workflowPhase !== undefined) routing.workflowPhase = workflowPhase;
  if (modelTier !== undefined) routing.modelTier = modelTier;
  if (typeof payload.routingReason === "string") routing.routingReason = payload.routingReason;
  return routing;
}

function assistantItemText(id: string | null): string {
  const items = useTimelineStore.getState().items;
  const assistants = items.filter((item) => item.kind === "assistant-text");
  const item = id !== null ? assistants.find((i) => i.id === id) : assistants[assistants.length - 1];
  return item?.content ?? "";
}

interface CompletedAnswer {
  slot: ChatMessage | null;
  id: string | null;
  finalText: string;
  fallback: string;
}

function storeCompletedAnswer({ slot, id, finalText, fallback }: CompletedAnswer, payload: JsonObject): void {
  if (slot === null && (fallback === "" || id === null)) return;
  const model = readText(payload.model);
  const message: ChatMessage = slot ?? {
    id: id ?? newItemId(),
    role: "assistant",
    content: fallback,
    ts: Date.now(),
    origin: "desktop",
  };
  if (slot === null && model !== null) message.model = model;
  if (finalText !== "") message.content = finalText;
  useLibraryStore.getState().setLastTurnActivations(extractSkillActivations(message.content));
  appendConversationMessage({ ...message, id: storedAnswerId(message.id), content: stripVelkMarkers(message.content) });
}

function showCompletedAnswer(id: string | null, visible: string, payload: JsonObject): void {
  const timeline = useTimelineStore.getState();
  const routing = extractRoutingFromPayload(payload);
  const totalTokens = readNumber(payload.totalTokens) ?? undefined;
  const cost = readNumber(payload.cost) ?? undefined;
  const model = readText(payload.model) ?? undefined;
  const content = visible !== "" ? stripVelkMarkers(visible) : undefined;
  const origin = normalizeOrigin(payload.sourceDevice) ?? "desktop";
  const item = { content: content ?? "", origin, model, routing: { ...routing, totalTokens, cost } };
  if (id === null) {
    if (content !== undefined) timeline.appendAssistantText(item);
    return;
  }
  const shown = timeline.items.some((i) => i.kind === "assistant-text" && i.id === id);
  if (content !== undefined && !shown) timeline.appendAssistantText({ ...item, id });
  timeline.endStream(id, { content, ...routing, totalTokens, cost, model });
}

export function handleStreamComplete(payload: JsonObject, jotaiStore: JotaiStore): void {
  // A phone's command waiting for this answer is answered first.
  completeMobileCommand(payload);
  const id = readMessageId(payload) ?? useTimelineStore.getState().activeStreamItemId;
  forgetInFlight(payload, id);
  const finalText = readFinalResponseText(payload);
  const content = finalText !== "" ? finalText : undefined;
  const slot = jotaiStore.set(endStreamingMessageAtom, id !== null ? { id, content } : { content });
  const fallback = finalText !== "" ? finalText : assistantItemText(id);
  storeCompletedAnswer({ slot, id, finalText, fallback }, payload);
  showCompletedAnswer(id, finalText !== "" ? finalText : fallback, payload);
  storeContextUsage(payload);
  recordBackgroundChatNotification();
}

export function handleStreamError(payload: JsonObject, jotaiStore: JotaiStore): void {
  failMobileCommand(payload);
  const gatewayText = readText(payload.message);
  const code = payload.code;
  const notice = isByokErrorCode(code) ? formatByokNotice(code, gatewayText) : (gatewayText ?? STREAM_ERROR);
  useConnectionStore.getState().setError(notice);
  const id = readMessageId(payload) ?? useTimelineStore.getState().activeStreamItemId;
  forgetInFlight(payload, id);
  const slot = jotaiStore.set(endStreamingMessageAtom, id !== null ? { id } : {});
  // The partial answer is kept as received.
  if (slot !== null) useSessionStore.getState().appendMessage({ ...slot, id: storedAnswerId(slot.id) });
  const timeline = useTimelineStore.getState();
  if (id !== null) timeline.endStream(id);
  timeline.appendSystemNotice({ variant: "error", text: notice });
}

function verificationChecks(value: unknown): { name: string; status: string; detail: string }[] {
  if (!Array.isArray(value)) return [];
  const text = (field: unknown) => (typeof field === "string" ? field : "");
  return value
    .filter(isJsonObject)
    .map((entry) => ({ name: text(entry.name), status: text(entry.status), detail: text(entry.detail) }))
    .filter((check) => check.name !== "" || check.status !== "");
}

export function handleWorkflowPhase(type: string, payload: JsonObject): void {
  const timeline = useTimelineStore.getState();
  if (type === "ai.brainstorm.question" || type === "ai.brainstorm.approach") {
    const content = readText(payload.content);
    const phase = type === "ai.brainstorm.question" ? "brainstorm.question" : "brainstorm.approach";
    if (content !== null) timeline.appendWorkflowPhase({ phase, content });
  } else if (type === "ai.verification.result") {
    const checks = verificationChecks(payload.checks);
    if (checks.length > 0) timeline.appendWorkflowPhase({ phase: "verification", checks });
  } else if (type === "ai.tdd.phase") {
    const tddPhase = typeof payload.phase === "string" ? payload.phase : "unknown";
    const detail = typeof payload.detail === "string" ? payload.detail : "";
    timeline.appendWorkflowPhase({ phase: "tdd", tddPhase, detail });
  }
}

export function handleQueuePosition(payload: JsonObject): void {
  const position = readNumber(payload.position);
  const wait = readNumber(payload.estimatedWaitSeconds);
  if (position === null || position <= 0 || payload.estimatedWaitSeconds === 0) return;
  const text =
    wait !== null
      ? t`Your request is in the slow queue (position ${position}, ~${wait}s wait).`
      : t`Your request is in the slow queue (position ${position}).`;
  useTimelineStore.getState().appendSystemNotice({ variant: "info", text });
}
