// Pure readers that turn the gateway's plan, cascade, tool and progress messages (their merged
// payload) into the typed entities and patches of the activity store. A text counts only when
// it is non-empty; a message without the ids its entity needs yields nothing.
import type {
  ActivityCascadeStepStatus,
  ActivityItemCategory,
  ActivityItemSource,
  ActivityItemStatus,
  ActivityPlanStep,
  ActivityPlanStepStatus,
  ActivityUpdate,
  CascadeFlowActivity,
  CascadeStepActivity,
  NormalizedActivityItem,
  PlanActivity,
  PlanStatusUpdate,
  PlanStepUpdate,
  ToolActivity,
  ToolStatusUpdate,
} from "../stores/activity-store";
import { isJsonObject, readText, type JsonObject } from "./gateway/gateway-message";
import { formatPlanStepDescription } from "./plan-step-description";
import { PLAN_STATUSES } from "./session-snapshot";

const PLAN_STEP_STATUSES: readonly ActivityPlanStepStatus[] = [
  "pending",
  "in_progress",
  "completed",
  "failed",
  "cancelled",
];
const ITEM_STATUSES: readonly ActivityItemStatus[] = ["pending", "in_progress", "completed", "failed", "cancelled"];
const ITEM_CATEGORIES: readonly ActivityItemCategory[] = [
  "analysis",
  "risk",
  "change",
  "verification",
  "context",
  "decision",
  "blocked",
];
const ITEM_SOURCES: readonly ActivityItemSource[] = ["agent", "runtime", "safety"];

export function isOneOf<T extends string>(list: readonly T[], value: unknown): value is T {
  return typeof value === "string" && (list as readonly string[]).includes(value);
}

/** Where an entity belongs: the message's conversation (else `fallbackConversation`) and target. */
export interface EntityScope {
  conversationId: string | null;
  targetSession: string | null;
}

export function scopeOf(payload: JsonObject, fallbackConversation: string | null): EntityScope {
  return {
    conversationId: readText(payload.conversationId) ?? fallbackConversation,
    targetSession: readText(payload.targetSession),
  };
}

const base = (id: string, scope: EntityScope) => ({ id, ts: Date.now(), ...scope });

export function normalizePlanGenerated(payload: JsonObject, scope: EntityScope): PlanActivity | null {
  const plan = payload.plan;
  if (!isJsonObject(plan)) return null;
  const id = readText(plan.id);
  if (id === null) return null;
  const steps: ActivityPlanStep[] = [];
  for (const value of Array.isArray(plan.steps) ? plan.steps : []) {
    if (!isJsonObject(value)) continue;
    const stepId = readText(value.id);
    if (stepId === null) continue;
    const description = typeof value.description === "string" ? formatPlanStepDescription(value.description) : "";
    const step: ActivityPlanStep = {
      id: stepId,
      description,
      status: isOneOf(PLAN_STEP_STATUSES, value.status) ? value.status : "pending",
    };
    if (Array.isArray(value.targetFiles)) step.targetFiles = value.targetFiles.filter((f) => typeof f === "string");
    steps.push(step);
  }
  const title = readText(plan.title);
  const status = isOneOf(PLAN_STATUSES, plan.status) ? plan.status : "draft";
  return {
    ...base(`plan:${id}`, scope),
    kind: "plan",
    plan: title !== null ? { id, title, status, steps } : { id, status, steps },
  };
}

function readStepId(payload: JsonObject): string | null {
  return readText(payload.stepId) ?? (isJsonObject(payload.step) ? readText(payload.step.id) : null);
}

export function normalizePlanStepStarted(payload: JsonObject): PlanStepUpdate | null {
  const planId = readText(payload.planId);
  const stepId = readStepId(payload);
  return planId === null || stepId === null ? null : { planId, stepId, status: "in_progress" };
}

export function normalizePlanStepCompleted(payload: JsonObject): PlanStepUpdate | null {
  const planId = readText(payload.planId);
  const stepId = readText(payload.stepId);
  return planId === null || stepId === null ? null : { planId, stepId, status: "completed" };
}

export function normalizePlanComplete(payload: JsonObject): PlanStatusUpdate | null {
  const planId = readText(payload.planId);
  if (planId === null) return null;
  const status = payload.status === undefined ? "completed" : payload.status;
  return { planId, status: isOneOf(PLAN_STATUSES, status) ? status : "draft" };
}

export function normalizePlanError(payload: JsonObject): PlanStatusUpdate | null {
  const planId = readText(payload.planId);
  if (planId === null) return null;
  const update: PlanStatusUpdate = { planId, status: "failed" };
  const text = readText(payload.message) ?? readText(payload.error);
  if (text !== null) update.errorMessage = text;
  return update;
}

export function normalizeCascadeStep(
  payload: JsonObject,
  status: ActivityCascadeStepStatus,
  scope: EntityScope,
): CascadeStepActivity | null {
  const flowId = readText(payload.flowId);
  const stepId = readText(payload.stepId);
  if (flowId === null || stepId === null) return null;
  const entity: CascadeStepActivity = {
    ...base(`cascade:${flowId}:${stepId}`, scope),
    kind: "cascade-step",
    flowId,
    stepId,
    stepName: readText(payload.stepName) ?? readText(payload.stepTitle) ?? stepId,
    status,
  };
  const tool = readText(payload.tool);
  if (tool !== null) entity.tool = tool;
  if (status === "failed") {
    const text = readText(payload.message) ?? readText(payload.error);
    if (text !== null) entity.errorMessage = text;
  }
  return entity;
}

export function normalizeCascadeFlowCompleted(payload: JsonObject, scope: EntityScope): CascadeFlowActivity | null {
  const flowId = readText(payload.flowId);
  if (flowId === null) return null;
  return { ...base(`cascade-flow:${flowId}`, scope), kind: "cascade-flow", flowId, status: "completed" };
}

/** `value` as preview text: a string as it is, anything else as JSON text. */
export function previewText(value: unknown): string | undefined {
  if (value === undefined) return undefined;
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value);
  } catch {
    return undefined;
  }
}

export function readExecutionTime(payload: JsonObject): number | undefined {
  for (const value of [payload.executionTime, payload.executionTimeMs]) {
    if (typeof value === "number" && Number.isFinite(value)) return value;
  }
  return undefined;
}

export function normalizeStreamToolStart(payload: JsonObject): ToolActivity | null {
  const toolId = readText(payload.toolId);
  const name = readText(payload.toolName);
  if (toolId === null || name === null) return null;
  const entity: ToolActivity = {
    ...base(`tool:${toolId}`, scopeOf(payload, null)),
    kind: "tool",
    toolId,
    name,
    status: "running",
  };
  const args = previewText(payload.args);
  if (args !== undefined) entity.argsPreview = args;
  return entity;
}

export function normalizeStreamToolComplete(payload: JsonObject): ToolStatusUpdate | null {
  const toolId = readText(payload.toolId);
  if (toolId === null) return null;
  const update: ToolStatusUpdate = { toolId, status: payload.success === false ? "failed" : "completed" };
  if (update.status === "failed") {
    const text = readText(payload.message);
    if (text !== null) update.errorMessage = text;
  }
  if (payload.diffData !== undefined) update.diffData = payload.diffData;
  const time = readExecutionTime(payload);
  if (time !== undefined) update.executionTimeMs = time;
  return update;
}

function readActivityItem(value: unknown): NormalizedActivityItem | null {
  if (!isJsonObject(value)) return null;
  const id = readText(value.id);
  const label = readText(value.label);
  if (id === null || label === null) return null;
  const item: NormalizedActivityItem = {
    id,
    label,
    status: isOneOf(ITEM_STATUSES, value.status) ? value.status : "pending",
  };
  const detail = readText(value.detail) ?? readText(value.description);
  if (detail !== null) item.detail = detail;
  const evidence = readText(value.evidence);
  if (evidence !== null) item.evidence = evidence;
  if (isOneOf(ITEM_CATEGORIES, value.category)) item.category = value.category;
  if (isOneOf(ITEM_SOURCES, value.source)) item.source = value.source;
  return item;
}

export function normalizeActivityUpdate(payload: JsonObject, scope: EntityScope): ActivityUpdate | null {
  const requestId = readText(payload.requestId);
  if (requestId === null) return null;
  const items = (Array.isArray(payload.items) ? payload.items : [])
    .map(readActivityItem)
    .filter((item): item is NormalizedActivityItem => item !== null);
  const entity: ActivityUpdate = { ...base(`activity:${requestId}`, scope), kind: "activity-update", requestId, items };
  const title = readText(payload.title);
  if (title !== null) entity.title = title;
  return entity;
}
