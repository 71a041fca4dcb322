// How the gateway's plan and cascade messages change the plan cards and cascade flows of the
// timeline, the plan and cascade entities of the activity store, and the session's pending-plan
// and active-flow flags. Messages without the ids they need are ignored; a patch for a plan or
// flow that the timeline does not hold changes nothing there.
import { useActivityStore, type ActivityCascadeStepStatus, type ActivityUpdate } from "../stores/activity-store";
import { useConnectionStore } from "../stores/connection-store";
import { useSessionStore } from "../stores/session-store";
import {
  useTimelineStore,
  type CascadeStatus,
  type CascadeStep,
  type PlanCardItem,
  type PlanStatus,
  type PlanStep,
} from "../stores/timeline-store";
import {
  isOneOf,
  normalizeCascadeFlowCompleted,
  normalizeCascadeStep,
  normalizePlanComplete,
  normalizePlanError,
  normalizePlanGenerated,
  normalizePlanStepCompleted,
  normalizePlanStepStarted,
  scopeOf,
} from "./activity-normalizers";
import { appendAssistantConversationMessage } from "./chat/ws-stream-handlers";
import { isJsonObject, readText, type JsonObject } from "./gateway/gateway-message";
import { adoptConversation } from "./gateway/ws-filters";
import { CASCADE_STEP_STATUSES } from "./session-snapshot";

export const PLAN_THINKING_TEXT = "Plan mode is preparing a structured response.";
export const PLAN_FAILED_TEXT = "Plan mode failed.";

export const VALID_CASCADE_FLOW_STATUSES: readonly CascadeStatus[] = [
  "planning",
  "running",
  "paused",
  "completed",
  "failed",
  "cancelled",
  "awaiting_recovery",
];

const currentConversation = () => useSessionStore.getState().conversationId;
const timeline = () => useTimelineStore.getState();
const activity = () => useActivityStore.getState();

function failWithNotice(text: string): void {
  useConnectionStore.getState().setError(text);
  timeline().appendSystemNotice({ variant: "error", text });
}

// ---------------------------------------------------------------------------------------------
// Plans

function planThinkingEntity(payload: JsonObject, label: string, done: boolean): ActivityUpdate {
  const conversationId = readText(payload.conversationId) ?? currentConversation();
  const key = readText(payload.requestId) ?? readText(payload.messageId) ?? conversationId ?? "active";
  return {
    id: `activity:plan-thinking:${key}`,
    ts: Date.now(),
    conversationId,
    targetSession: readText(payload.targetSession),
    kind: "activity-update",
    requestId: `plan-thinking:${key}`,
    title: "Planning",
    items: [{ id: "thinking", label, status: done ? "completed" : "in_progress" }],
  };
}

function handlePlanThinking(payload: JsonObject): void {
  const key = readText(payload.requestId) ?? readText(payload.id) ?? readText(payload.conversationId) ?? "active";
  const noticeId = `plan-thinking:${key}`;
  if (payload.done === true) {
    timeline().removeItem(noticeId);
    activity().upsert(planThinkingEntity(payload, "Plan response received", true));
    return;
  }
  const text = readText(payload.message) ?? PLAN_THINKING_TEXT;
  activity().upsert(planThinkingEntity(payload, text, false));
  timeline().appendSystemNotice({ id: noticeId, variant: "info", text });
}

function handlePlanGenerated(payload: JsonObject): void {
  useSessionStore.getState().setPendingPlan(true);
  const entity = normalizePlanGenerated(payload, scopeOf(payload, currentConversation()));
  if (entity === null) return;
  activity().upsert(entity);
  const { id, title, status, steps } = entity.plan;
  timeline().upsertPlanCard({
    planId: id,
    title,
    status,
    steps: steps.map((step) => {
      const card: PlanStep = { id: step.id, description: step.description, status: step.status };
      if (step.targetFiles !== undefined) card.targetFiles = step.targetFiles;
      return card;
    }),
  });
}

function handlePlanChatAnswer(payload: JsonObject): void {
  const answer = readText(payload.answer);
  if (answer === null) return;
  adoptConversation(readText(payload.conversationId));
  const planId = readText(payload.planId);
  const preferred = `plan-answer:${planId ?? Date.now()}`;
  const id = appendAssistantConversationMessage({ id: preferred, content: answer, origin: "desktop" });
  timeline().appendAssistantText({
    id,
    content: answer,
    origin: "desktop",
    routing: { surfaceMode: "plan", executionRoute: "ARCHITECT", workflowPhase: "plan" },
  });
}

function setPlanStatus(planId: string, status: PlanStatus, error?: string): void {
  activity().applyPlanStatusUpdate(error !== undefined ? { planId, status, errorMessage: error } : { planId, status });
  timeline().patchPlanStatus(planId, status, error);
}

function clearPlanStepError(planId: string, stepId: string): void {
  useTimelineStore.setState((s) => ({
    items: s.items.map((item) => {
      if (item.kind !== "plan-card" || item.planId !== planId) return item;
      const steps = item.steps.map((step) => {
        if (step.id !== stepId || step.error === undefined) return step;
        const { error: _cleared, ...rest } = step;
        return rest;
      });
      return { ...item, steps };
    }),
  }));
}

function modifiedSteps(value: unknown): PlanStep[] {
  if (!Array.isArray(value)) return [];
  const steps: PlanStep[] = [];
  for (const entry of value) {
    if (!isJsonObject(entry) || typeof entry.id !== "string" || typeof entry.description !== "string") continue;
    const step: PlanStep = {
      id: entry.id,
      description: entry.description,
      status: (typeof entry.status === "string" ? entry.status : "pending") as PlanStep["status"],
    };
    if (Array.isArray(entry.targetFiles)) step.targetFiles = entry.targetFiles.filter((f) => typeof f === "string");
    steps.push(step);
  }
  return steps;
}

function handlePlanModified(payload: JsonObject): void {
  const plan = isJsonObject(payload.plan) ? payload.plan : {};
  const planId = readText(plan.id) ?? readText(payload.planId);
  if (planId === null) return;
  timeline().upsertPlanCard({
    planId,
    title: readText(plan.title) ?? "Plan updated",
    status: (typeof plan.status === "string" ? plan.status : "draft") as PlanStatus,
    steps: modifiedSteps(plan.steps),
  });
}

function findPlanCard(planId: string): PlanCardItem | undefined {
  return timeline().items.find((item): item is PlanCardItem => item.kind === "plan-card" && item.planId === planId);
}

export function handlePlanMessage(type: string, payload: JsonObject): void {
  const session = useSessionStore.getState();
  const planId = readText(payload.planId);
  switch (type) {
    case "ai.plan.started":
      session.setPendingPlan(true);
      activity().upsert(planThinkingEntity(payload, PLAN_THINKING_TEXT, false));
      return;
    case "ai.plan.generated":
      handlePlanGenerated(payload);
      return;
    case "ai.plan.thinking":
      handlePlanThinking(payload);
      return;
    case "ai.plan.chat_answer":
      handlePlanChatAnswer(payload);
      return;
    case "ai.plan.accepted":
      session.setPendingPlan(false);
      if (planId !== null) setPlanStatus(planId, "in_progress");
      return;
    case "ai.plan.rejected":
      session.setPendingPlan(false);
      if (planId !== null) setPlanStatus(planId, "rejected", readText(payload.reason) ?? undefined);
      return;
    case "ai.plan.step.start": {
      const update = normalizePlanStepStarted(payload);
      if (update === null) return;
      activity().applyPlanStepUpdate(update);
      timeline().patchPlanStep(update.planId, update.stepId, { status: "in_progress" });
      return;
    }
    case "ai.plan.step.complete": {
      const update = normalizePlanStepCompleted(payload);
      if (update === null) return;
      activity().applyPlanStepUpdate(update);
      timeline().patchPlanStep(update.planId, update.stepId, { status: "completed" });
      clearPlanStepError(update.planId, update.stepId);
      return;
    }
    case "ai.plan.step.error": {
      const stepId = readText(payload.stepId);
      if (planId === null || stepId === null) return;
      const error = readText(payload.error) ?? readText(payload.message) ?? undefined;
      activity().applyPlanStepUpdate({ planId, stepId, status: "failed" });
      timeline().patchPlanStep(
        planId,
        stepId,
        error !== undefined ? { status: "failed", error } : { status: "failed" },
      );
      return;
    }
    case "ai.plan.complete": {
      const update = normalizePlanComplete(payload);
      if (update !== null) setPlanStatus(update.planId, update.status);
      return;
    }
    case "ai.plan.cancelled":
      session.setPendingPlan(false);
      if (planId !== null) timeline().patchPlanStatus(planId, "cancelled");
      return;
    case "ai.plan.discarded": {
      session.setPendingPlan(false);
      const card = planId !== null ? findPlanCard(planId) : undefined;
      if (card !== undefined) timeline().removeItem(card.id);
      return;
    }
    case "ai.plan.modified":
      handlePlanModified(payload);
      return;
    case "ai.plan.error": {
      const update = normalizePlanError(payload);
      if (update !== null) setPlanStatus(update.planId, update.status, update.errorMessage);
      else failWithNotice(readText(payload.message) ?? readText(payload.error) ?? PLAN_FAILED_TEXT);
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Cascades

export interface ExtractedCascadeFlow {
  flowId: string;
  title?: string;
  description?: string;
  status?: CascadeStatus;
  steps?: CascadeStep[];
}

function extractStep(value: unknown): CascadeStep | null {
  if (!isJsonObject(value)) return null;
  const id = readText(value.id);
  if (id === null) return null;
  const step: CascadeStep = {
    id,
    name: readText(value.title) ?? readText(value.name) ?? id,
    status: isOneOf(CASCADE_STEP_STATUSES, value.status) ? value.status : "pending",
  };
  if (typeof value.tool === "string") step.tool = value.tool;
  if (typeof value.error === "string") step.error = value.error;
  return step;
}

/** The flow a creation or status message describes: its `flow` object, else the message itself. */
export function extractCascadeFlowFromCreatedPayload(payload: JsonObject): ExtractedCascadeFlow | null {
  const source = isJsonObject(payload.flow) ? payload.flow : payload;
  const flowId = readText(source.id) ?? readText(source.flowId) ?? readText(payload.flowId);
  if (flowId === null) return null;
  const flow: ExtractedCascadeFlow = { flowId };
  if (typeof source.title === "string") flow.title = source.title;
  if (typeof source.description === "string") flow.description = source.description;
  if (isOneOf(VALID_CASCADE_FLOW_STATUSES, source.status)) flow.status = source.status;
  if (Array.isArray(source.steps)) {
    flow.steps = source.steps.map(extractStep).filter((step): step is CascadeStep => step !== null);
  }
  return flow;
}

const STEP_ENTITY_STATUS: Record<string, ActivityCascadeStepStatus> = {
  "cascade.step.approval_required": "waiting_approval",
  "cascade.step.started": "running",
  "cascade.step.completed": "completed",
  "cascade.step.failed": "failed",
};

/** A step report that carries its entity: the entity, then the timeline step with its named fields. */
function reportCascadeStep(payload: JsonObject, status: ActivityCascadeStepStatus): void {
  const entity = normalizeCascadeStep(payload, status, scopeOf(payload, currentConversation()));
  if (entity === null) return;
  activity().upsert(entity);
  const name = readText(payload.stepName) ?? readText(payload.stepTitle) ?? undefined;
  timeline().upsertCascadeStep(entity.flowId, {
    id: entity.stepId,
    name,
    tool: entity.tool,
    status,
    error: entity.errorMessage,
  });
}

function handleRecoveryRequired(payload: JsonObject): void {
  const flowId = readText(payload.flowId);
  const stepId = readText(payload.stepId);
  if (flowId === null || stepId === null) return;
  const text = readText(payload.message) ?? readText(payload.error) ?? "Recovery required";
  const entity = normalizeCascadeStep(payload, "failed", scopeOf(payload, currentConversation()));
  if (entity !== null) activity().upsert({ ...entity, errorMessage: text });
  timeline().patchCascadeStatus(flowId, "awaiting_recovery");
  const name = readText(payload.stepName) ?? readText(payload.stepTitle) ?? undefined;
  timeline().upsertCascadeStep(flowId, { id: stepId, name, status: "failed", error: text });
  timeline().appendSystemNotice({ variant: "error", text });
}

export function handleCascadeMessage(type: string, payload: JsonObject): void {
  const session = useSessionStore.getState();
  const flowId = readText(payload.flowId);
  const stepId = readText(payload.stepId);
  const entityStatus = Object.hasOwn(STEP_ENTITY_STATUS, type) ? STEP_ENTITY_STATUS[type] : undefined;
  if (entityStatus !== undefined) {
    reportCascadeStep(payload, entityStatus);
    return;
  }
  switch (type) {
    case "cascade.flow.created": {
      const flow = extractCascadeFlowFromCreatedPayload(payload);
      if (flow === null) return;
      session.setActiveCascadeFlowId(flow.flowId);
      timeline().upsertCascadeFlow(flow);
      return;
    }
    case "cascade.flow.started": {
      const id = flowId ?? readText(payload.id);
      if (id !== null) timeline().patchCascadeStatus(id, "running");
      return;
    }
    case "cascade.step.approved":
      if (flowId !== null && stepId !== null) timeline().upsertCascadeStep(flowId, { id: stepId, status: "running" });
      return;
    case "cascade.step.rejected": {
      if (flowId === null || stepId === null) return;
      const error = readText(payload.reason) ?? readText(payload.message) ?? undefined;
      timeline().upsertCascadeStep(flowId, { id: stepId, status: "rejected", error });
      return;
    }
    case "cascade.step.recovery_required":
      handleRecoveryRequired(payload);
      return;
    case "cascade.flow.completed": {
      const entity = normalizeCascadeFlowCompleted(payload, scopeOf(payload, currentConversation()));
      if (entity === null) return;
      activity().upsert(entity);
      session.setActiveCascadeFlowId(null);
      timeline().patchCascadeStatus(entity.flowId, "completed");
      return;
    }
    case "cascade.flow.cancelled":
      session.setActiveCascadeFlowId(null);
      if (flowId !== null) timeline().patchCascadeStatus(flowId, "cancelled");
      return;
    case "cascade.flow.status.response":
    case "cascade.flow.query.response": {
      const flow = extractCascadeFlowFromCreatedPayload(payload);
      if (flow !== null) timeline().upsertCascadeFlow(flow);
      return;
    }
  }
}
