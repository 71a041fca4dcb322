// How the gateway's tool execution reports, progress notes and agent pipeline messages change the
// activity store, the timeline and the connection error. The desktop's own tool calls report
// through the same tool lifecycle.
import type { getDefaultStore } from "jotai";

import { setStreamingTextAtom } from "../atoms/streaming-atoms";
import { useActivityStore, type ToolActivityStatus } from "../stores/activity-store";
import { useConnectionStore } from "../stores/connection-store";
import { useSessionStore } from "../stores/session-store";
import {
  useTimelineStore,
  type AssistantTextItem,
  type WorklogFields,
  type WorklogStage,
  type WorklogStatus,
} from "../stores/timeline-store";
import {
  isOneOf,
  normalizeActivityUpdate,
  normalizeStreamToolComplete,
  normalizeStreamToolStart,
  scopeOf,
} from "./activity-normalizers";
import { appendAssistantConversationMessage, readFinalResponseText } from "./chat/ws-stream-handlers";
import { readText, type JsonObject } from "./gateway/gateway-message";
import { adoptConversation } from "./gateway/ws-filters";
import { reportToolLifecycle } from "./tool-activity";

type JotaiStore = ReturnType<typeof getDefaultStore>;

const STATUS_TYPE: Record<string, ToolActivityStatus> = {
  started: "running",
  running: "running",
  in_progress: "running",
  completed: "completed",
  failed: "failed",
  error: "failed",
};

function handleToolMessage(type: string, payload: JsonObject): void {
  const activity = useActivityStore.getState();
  switch (type) {
    case "tool_execution_started":
      reportToolLifecycle(payload, "running");
      return;
    case "tool_execution_completed":
      reportToolLifecycle(payload, payload.success === false ? "failed" : "completed");
      return;
    case "tool_execution_error":
      reportToolLifecycle(payload, "failed");
      return;
    case "tool_execution_status": {
      const statusType = typeof payload.statusType === "string" ? payload.statusType.toLowerCase() : "";
      const status = Object.hasOwn(STATUS_TYPE, statusType) ? STATUS_TYPE[statusType] : undefined;
      if (status !== undefined) reportToolLifecycle(payload, status);
      return;
    }
    case "ai.stream.tool.start": {
      const entity = normalizeStreamToolStart(payload);
      if (entity !== null) activity.upsert(entity);
      return;
    }
    case "ai.stream.tool.complete": {
      const update = normalizeStreamToolComplete(payload);
      if (update !== null) activity.applyToolStatusUpdate(update);
      return;
    }
    case "ai.activity.update": {
      const entity = normalizeActivityUpdate(payload, scopeOf(payload, useSessionStore.getState().conversationId));
      if (entity !== null) activity.upsert(entity);
      return;
    }
  }
}

const WORKLOG_STAGES: readonly WorklogStage[] = [
  "intent",
  "inspect",
  "decision",
  "action",
  "result",
  "verification",
  "blocked",
];
const WORKLOG_STATUSES: readonly WorklogStatus[] = ["queued", "running", "completed", "failed", "skipped"];
const SIDE_EFFECTS = ["none", "read", "write", "execute", "network", "git"] as const;
const APPROVAL_STATES = ["not_required", "pending", "approved", "denied"] as const;
const WORKLOG_LIST_LIMIT = 10;

function firstTexts(value: unknown): string[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const texts = value.filter((entry): entry is string => typeof entry === "string" && entry !== "");
  return texts.length > 0 ? texts.slice(0, WORKLOG_LIST_LIMIT) : undefined;
}

/** The work-log entry of an "agent.worklog" message, with every field checked. */
export function readWorklog(payload: JsonObject): WorklogFields & { id?: string; toolCallId?: string } {
  const entry: WorklogFields & { id?: string; toolCallId?: string } = {
    stage: isOneOf(WORKLOG_STAGES, payload.stage) ? payload.stage : "action",
    status: isOneOf(WORKLOG_STATUSES, payload.status) ? payload.status : "running",
    title: readText(payload.title) ?? "Working",
  };
  const id = readText(payload.id);
  if (id !== null) entry.id = id;
  const summary = readText(payload.summary);
  if (summary !== null) entry.summary = summary;
  const toolName = readText(payload.toolName);
  if (toolName !== null) entry.toolName = toolName;
  const toolCallId = readText(payload.toolCallId);
  if (toolCallId !== null) entry.toolCallId = toolCallId;
  if (isOneOf(SIDE_EFFECTS, payload.sideEffect)) entry.sideEffect = payload.sideEffect;
  const files = firstTexts(payload.files);
  if (files !== undefined) entry.files = files;
  const evidence = firstTexts(payload.evidence);
  if (evidence !== undefined) entry.evidence = evidence;
  const reason = readText(payload.decisionReason);
  if (reason !== null) entry.decisionReason = reason;
  if (isOneOf(APPROVAL_STATES, payload.approvalState)) entry.approvalState = payload.approvalState;
  if (typeof payload.durationMs === "number") entry.durationMs = payload.durationMs;
  if (typeof payload.retrySafe === "boolean") entry.retrySafe = payload.retrySafe;
  const failure = readText(payload.failureReason);
  if (failure !== null) entry.failureReason = failure;
  return entry;
}

function handleAgentResponse(payload: JsonObject, jotaiStore: JotaiStore): void {
  const text = readFinalResponseText(payload);
  if (text === "") return;
  const timeline = useTimelineStore.getState();
  const messageId = readText(payload.messageId) ?? readText(payload.requestId);
  if (messageId !== null && messageId === timeline.activeStreamItemId) {
    jotaiStore.set(setStreamingTextAtom, { id: messageId, content: text });
    timeline.setStreamText(messageId, text);
    return;
  }
  const lastAssistant = timeline.items
    .filter((item): item is AssistantTextItem => item.kind === "assistant-text")
    .at(-1);
  if (lastAssistant?.content === text) return;
  const model = readText(payload.model) ?? undefined;
  const id = appendAssistantConversationMessage({ id: messageId, content: text, origin: "desktop", model });
  timeline.appendAssistantText({ id, content: text, origin: "desktop", model });
}

/** Every activity-feed message that reaches this desktop through its filter. */
export function handleActivityMessage(type: string, payload: JsonObject, jotaiStore: JotaiStore): void {
  switch (type) {
    case "agent.worklog":
      useTimelineStore.getState().upsertAgentWorklog({ ...readWorklog(payload), origin: "desktop" });
      return;
    case "agent_progress":
      // The conversation filter has already adopted the message's conversation when none was current.
      adoptConversation(readText(payload.conversationId));
      return;
    case "agent_error": {
      const text = readText(payload.error) ?? readText(payload.message) ?? "agent error";
      useConnectionStore.getState().setError(text);
      useTimelineStore.getState().appendSystemNotice({ variant: "error", text });
      return;
    }
    case "agent_response":
      handleAgentResponse(payload, jotaiStore);
      return;
    default:
      handleToolMessage(type, payload);
  }
}
