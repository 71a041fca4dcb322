// The gateway's approval messages: every device of the user hears of an approval the gateway
// opened, of updates to it and of its outcome; this desktop mirrors them in the approval store,
// where the card shows them and a waiting tool call looks for its own. The Guardian's verdicts on
// tool calls go to the cost controls' store.
import {
  useApprovalStore,
  type ApprovalDecision,
  type ApprovalLifecycleState,
  type ApprovalRiskHint,
  type BatchApprovalItem,
  type ResolveMeta,
} from "../../stores/approval-store";
import { useZaduviruvStore, type GuardianRiskLevel } from "../../stores/zaduviruv-store";
import { isJsonObject, readNumber, readText, type JsonObject } from "../gateway/gateway-message";

const STATES: Record<string, ApprovalLifecycleState> = {
  pending: "pending",
  created: "pending",
  approved: "approved",
  claimed: "claimed",
  executing: "executing",
  executed: "executed",
  completed: "executed",
  failed: "failed",
  rejected: "rejected",
  denied: "rejected",
  expired: "timeout",
  timeout: "timeout",
  timed_out: "timeout",
  cancelled: "cancelled",
  canceled: "cancelled",
};

/** The lifecycle state a gateway state text names (any letter case), or null. */
export function normalizeApprovalState(value: unknown): ApprovalLifecycleState | null {
  if (typeof value !== "string") return null;
  const key = value.toLowerCase();
  return Object.hasOwn(STATES, key) ? (STATES[key] ?? null) : null;
}

/** The decision a state stands for; pending, claimed and executing decide nothing. */
export function decisionOfState(state: ApprovalLifecycleState | null): ApprovalDecision | null {
  if (state === null || state === "pending" || state === "claimed" || state === "executing") return null;
  return state;
}

const isRiskLevel = (value: unknown): value is GuardianRiskLevel =>
  value === "low" || value === "medium" || value === "high";

/** The Guardian hint of an approval, read field by field; none without a known risk level. */
export function readRiskHint(value: unknown): ApprovalRiskHint | undefined {
  if (!isJsonObject(value) || !isRiskLevel(value.riskLevel)) return undefined;
  const reasons = Array.isArray(value.riskReasons) ? value.riskReasons : [];
  return {
    riskLevel: value.riskLevel,
    riskReasons: reasons.flatMap((reason) => {
      if (!isJsonObject(reason) || typeof reason.code !== "string" || typeof reason.message !== "string") return [];
      const evidence = readText(reason.evidence);
      return [{ code: reason.code, message: reason.message, ...(evidence === null ? {} : { evidence }) }];
    }),
    source: typeof value.source === "string" ? value.source : "",
    confidence: readNumber(value.confidence) ?? 0,
  };
}

const scopeOf = (payload: JsonObject) => ({
  conversationId: readText(payload.conversationId),
  targetSession: readText(payload.targetSession),
});

function copyOfArgs(value: unknown): Record<string, unknown> | undefined {
  return isJsonObject(value) ? { ...value } : undefined;
}

function onToolApprovalRequired(payload: JsonObject): void {
  const toolRunId = readText(payload.toolRunId) ?? readText(payload.approvalId) ?? readText(payload.id);
  const approvalSessionId = readText(payload.approvalSessionId) ?? readText(payload.sessionId);
  const id = toolRunId ?? approvalSessionId;
  const toolName = readText(payload.toolName);
  if (id === null || toolName === null) return;
  const toolArgs = copyOfArgs(payload.toolArgs);
  const guardian = readRiskHint(payload.guardian);
  useApprovalStore.getState().upsertPending({
    id,
    toolRunId,
    approvalSessionId,
    kind: "single",
    source: "gateway",
    toolName,
    summary: readText(payload.summary) ?? toolName,
    ...(toolArgs === undefined ? {} : { toolArgs }),
    ...scopeOf(payload),
    requestedAt: Date.now(),
    ...(guardian === undefined ? {} : { guardian }),
  });
}

// Only these three decisions are told on the tool approval messages.
function toolDecision(value: unknown): ApprovalDecision | null {
  return value === "approved" || value === "rejected" || value === "timeout" ? value : null;
}

function onToolApprovalResolved(payload: JsonObject): void {
  const id = readText(payload.approvalId) ?? readText(payload.toolRunId) ?? readText(payload.id);
  const decision = toolDecision(payload.decision) ?? toolDecision(payload.state);
  if (id === null || decision === null) return;
  useApprovalStore.getState().resolve(id, decision, scopeOf(payload));
}

function onBatchApprovalRequired(payload: JsonObject): void {
  const id = readText(payload.batchId) ?? readText(payload.id);
  if (id === null) return;
  const items = Array.isArray(payload.items) ? payload.items : Array.isArray(payload.tools) ? payload.tools : [];
  const batch: BatchApprovalItem[] = items.flatMap((item) => {
    if (!isJsonObject(item)) return [];
    const itemId = readText(item.id);
    const toolName = readText(item.toolName);
    if (itemId === null || toolName === null) return [];
    return [{ id: itemId, toolName, summary: readText(item.summary) ?? toolName }];
  });
  useApprovalStore.getState().upsertPending({
    id,
    kind: "batch",
    source: "gateway",
    ...scopeOf(payload),
    requestedAt: Date.now(),
    batch,
  });
}

function onBatchApprovalResolved(payload: JsonObject): void {
  const id = readText(payload.batchId) ?? readText(payload.id);
  const decision = toolDecision(payload.decision) ?? toolDecision(payload.state);
  if (id === null || decision === null) return;
  useApprovalStore.getState().resolve(id, decision, scopeOf(payload));
}

const sessionEntryId = (payload: JsonObject) =>
  readText(payload.toolRunId) ??
  readText(payload.approvalId) ??
  readText(payload.approvalSessionId) ??
  readText(payload.sessionId) ??
  readText(payload.id);

function onSessionCreated(payload: JsonObject): void {
  const id = sessionEntryId(payload);
  const toolName = readText(payload.toolName);
  if (id === null || toolName === null) return;
  const toolArgs = copyOfArgs(payload.toolArgs);
  useApprovalStore.getState().upsertPending({
    id,
    toolRunId: readText(payload.toolRunId) ?? readText(payload.approvalId),
    approvalSessionId: readText(payload.approvalSessionId) ?? readText(payload.sessionId),
    kind: "single",
    source: "gateway",
    toolName,
    summary: readText(payload.summary) ?? toolName,
    ...(toolArgs === undefined ? {} : { toolArgs }),
    ...scopeOf(payload),
    requestedAt: Date.now(),
    state: normalizeApprovalState(payload.state) ?? "pending",
    expiresAt: readText(payload.pendingExpiresAt),
  });
}

const sessionResolveMeta = (payload: JsonObject): ResolveMeta => ({
  ...scopeOf(payload),
  resolvedByDevice: readText(payload.approvedFromDevice),
  executorDeviceId: readText(payload.executorDeviceId),
  reason: readText(payload.reason),
});

function onSessionUpdated(payload: JsonObject): void {
  const id = sessionEntryId(payload);
  if (id === null) return;
  const state = normalizeApprovalState(payload.state);
  const decision = decisionOfState(state);
  const store = useApprovalStore.getState();
  if (decision !== null && decision !== "approved") {
    store.resolve(id, decision, sessionResolveMeta(payload));
    return;
  }
  // An approval only updates the entry: the waiting call proceeds on the resolution.
  const conversationId = readText(payload.conversationId);
  const targetSession = readText(payload.targetSession);
  store.updatePending(id, {
    ...(conversationId === null ? {} : { conversationId }),
    ...(targetSession === null ? {} : { targetSession }),
    ...(state === null ? {} : { state }),
    approvedFromDevice: readText(payload.approvedFromDevice),
    executorDeviceId: readText(payload.executorDeviceId),
    expiresAt: readText(payload.approvedExpiresAt) ?? readText(payload.claimExpiresAt),
  });
}

function onSessionResolved(payload: JsonObject, decision?: ApprovalDecision): void {
  const id = sessionEntryId(payload);
  if (id === null) return;
  const decided = decision ?? decisionOfState(normalizeApprovalState(payload.state)) ?? "failed";
  useApprovalStore.getState().resolve(id, decided, sessionResolveMeta(payload));
}

/** Stores the Guardian's verdict on a tool call as the latest one. */
export function handleGuardianClassified(payload: JsonObject): void {
  const toolName = readText(payload.toolName);
  const riskLevel = payload.riskLevel;
  const source = payload.source;
  if (toolName === null || !isRiskLevel(riskLevel)) return;
  if (source !== "rules" && source !== "ai") return;
  const confidence = readNumber(payload.confidence) ?? 0;
  const codes = Array.isArray(payload.reasonCodes) ? payload.reasonCodes : [];
  useZaduviruvStore.getState().setGuardianVerdict({
    toolName,
    riskLevel,
    source,
    confidence: Math.min(1, Math.max(0, confidence)),
    reasonCodes: codes.filter((code): code is string => typeof code === "string").slice(0, 8),
    generatedAtMs: readNumber(payload.generatedAtMs) ?? Date.now(),
  });
}

const APPROVAL_HANDLERS: Record<string, (payload: JsonObject) => void> = {
  tool_approval_required: onToolApprovalRequired,
  tool_approval_resolved: onToolApprovalResolved,
  tool_approval_updated: onToolApprovalResolved,
  "tool.batch.approval.required": onBatchApprovalRequired,
  "tool.batch.approval.resolved": onBatchApprovalResolved,
  "approval.session.created": onSessionCreated,
  "approval.session.updated": onSessionUpdated,
  "approval.session.resolved": (payload) => onSessionResolved(payload),
  "approval.session.expired": (payload) => onSessionResolved(payload, "timeout"),
};

/** Applies one of the approval messages, by its type, to the approval store. */
export function handleApprovalMessage(type: string, payload: JsonObject): void {
  if (Object.hasOwn(APPROVAL_HANDLERS, type)) APPROVAL_HANDLERS[type]?.(payload);
}
