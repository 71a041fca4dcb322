// Builders of the messages the desktop sends to the gateway for chat, plans, cascades,
// checkpoints, background agents, approvals and cost controls. Each is a pure function giving
// {type, data}; the caller serialises and sends it. Fields keep the order written here, and an
// optional field without a value is left out, never sent as null.
import type { DesktopUiMode, PermissionMode } from "../stores/session-store";
import { buildCanonicalAIRouting, uiModeToSurfaceMode, type CanonicalRoutingInput } from "./ai-routing";
import type { JsonObject } from "./gateway/gateway-message";

export interface OutgoingRecord {
  type: string;
  data: JsonObject;
}

export interface ByokSignal {
  enabled: true;
  provider: string;
  model?: string;
  baseUrl?: string;
  customHeaders?: Record<string, string>;
}

export interface ByokRouting {
  usageMode: "SAAS" | "BYOK";
  byok?: ByokSignal | null;
}

export interface ConversationHistoryEntry {
  role: "user" | "assistant";
  content: string;
  images?: unknown[];
}

export interface ContextFile {
  path: string;
  content: string;
}

/** Selected files and TODOs of the workspace, passed through as the sender gives them. */
export type DesktopSelectedContext = JsonObject;

type Value = unknown;

function newUuid(): string {
  return crypto.randomUUID();
}

function isEmpty(value: Value): boolean {
  return value === "" || (Array.isArray(value) && value.length === 0);
}

/** Builds a record in call order: `?` fields drop absent values, `?!` fields also empty ones. */
class Fields {
  readonly data: JsonObject = {};
  put(key: string, value: Value): this {
    this.data[key] = value;
    return this;
  }
  opt(key: string, value: Value): this {
    if (value !== undefined && value !== null) this.data[key] = value;
    return this;
  }
  optNonEmpty(key: string, value: Value): this {
    if (value !== undefined && value !== null && !isEmpty(value)) this.data[key] = value;
    return this;
  }
  all(record: JsonObject): this {
    Object.assign(this.data, record);
    return this;
  }
  scope(conversationId: string | undefined, targetSession: string | undefined): this {
    return this.optNonEmpty("conversationId", conversationId).optNonEmpty("targetSession", targetSession);
  }
  /** The key signal goes last, and only in bring-your-own-key mode with a signal. */
  byok(routing: ByokRouting | undefined): this {
    if (routing?.usageMode === "BYOK" && routing.byok !== undefined && routing.byok !== null) {
      this.put("usageMode", "BYOK").put("byok", routing.byok);
    }
    return this;
  }
}

const record = (type: string, fields: Fields): OutgoingRecord => ({ type, data: fields.data });

function routingFields(input: CanonicalRoutingInput, withPlanFlag = true): JsonObject {
  const routing = buildCanonicalAIRouting(input);
  const fields: JsonObject = {
    surfaceMode: routing.surfaceMode,
    executionRoute: routing.executionRoute,
    workflowPhase: routing.workflowPhase,
    runtimeExecutionMode: routing.runtimeExecutionMode,
  };
  if (withPlanFlag) fields.planModeActive = routing.planModeActive;
  return fields;
}

const PLAN_ROUTING: CanonicalRoutingInput = {
  surfaceMode: "plan",
  executionRoute: "ARCHITECT",
  workflowPhase: "plan",
  runtimeExecutionMode: "interactive",
  planModeActive: true,
};

export interface ChatStreamInput {
  message: string;
  conversationId: string;
  requestId?: string;
  messageId?: string;
  targetSession?: string;
  workspaceId?: string;
  workspaceRoot?: string;
  model?: string;
  provider?: string;
  images?: unknown[];
  history?: ConversationHistoryEntry[];
  modeId?: string;
  permissionMode?: PermissionMode;
  files?: ContextFile[];
  selectedWorkspaceContext?: DesktopSelectedContext;
  mode?: DesktopUiMode;
  invokedSkills?: string[];
  conversationLocale?: string;
  byokRouting?: ByokRouting;
}

export function buildChatStream(input: ChatStreamInput): OutgoingRecord {
  const requestId = input.requestId ?? input.messageId ?? newUuid();
  const mode = input.mode ?? "aiChat";
  const context = new Fields()
    .opt("workspaceRoot", input.workspaceRoot)
    .optNonEmpty("files", input.files)
    .opt("selectedWorkspaceContext", input.selectedWorkspaceContext).data;
  const fields = new Fields()
    .put("requestId", requestId)
    .put("message", input.message)
    .put("text", input.message)
    .put("conversationId", input.conversationId)
    .opt("targetSession", input.targetSession)
    .opt("workspaceId", input.workspaceId)
    .opt("workspaceRoot", input.workspaceRoot)
    .opt("model", input.model)
    .opt("provider", input.provider)
    .opt("images", input.images)
    .opt("history", input.history)
    .opt("modeId", input.modeId)
    .optNonEmpty("permissionMode", input.permissionMode)
    .put("context", context)
    .put("mode", mode)
    .all(routingFields({ surfaceMode: uiModeToSurfaceMode(mode), planModeActive: mode === "plan" }))
    .put("messageId", input.messageId ?? requestId)
    .put("timestamp", new Date().toISOString())
    .optNonEmpty("invokedSkills", input.invokedSkills)
    .optNonEmpty("conversationLocale", input.conversationLocale)
    .byok(input.byokRouting);
  return record("ai_chat_stream", fields);
}

export interface PlanGenerateInput {
  prompt: string;
  conversationId: string;
  targetSession?: string;
  workspaceId?: string;
  workspaceRoot?: string;
  provider?: string;
  model?: string;
  files?: ContextFile[];
  selectedWorkspaceContext?: DesktopSelectedContext;
  images?: unknown[];
  requestId?: string;
  messageId?: string;
  conversationLocale?: string;
  permissionMode?: PermissionMode;
  byokRouting?: ByokRouting;
}

function planContext(input: PlanGenerateInput): JsonObject | undefined {
  const context = new Fields()
    .optNonEmpty("workspaceRoot", input.workspaceRoot)
    .optNonEmpty("files", input.files)
    .opt("selectedWorkspaceContext", input.selectedWorkspaceContext)
    .optNonEmpty("images", input.images).data;
  return Object.keys(context).length > 0 ? context : undefined;
}

export function buildPlanGenerate(input: PlanGenerateInput): OutgoingRecord {
  const requestId = input.requestId ?? newUuid();
  const fields = new Fields()
    .put("prompt", input.prompt)
    .put("conversationId", input.conversationId)
    .opt("targetSession", input.targetSession)
    .opt("workspaceId", input.workspaceId)
    .opt("workspaceRoot", input.workspaceRoot)
    .opt("provider", input.provider)
    .opt("model", input.model)
    .all(routingFields(PLAN_ROUTING))
    .opt("context", planContext(input))
    .optNonEmpty("images", input.images)
    .put("requestId", requestId)
    .put("messageId", input.messageId ?? requestId)
    .put("timestamp", new Date().toISOString())
    .optNonEmpty("conversationLocale", input.conversationLocale)
    .optNonEmpty("permissionMode", input.permissionMode)
    .byok(input.byokRouting);
  return record("ai.plan.generate", fields);
}

/** Where a request belongs: the conversation and the runtime session that should get the answer. */
export interface MessageScope {
  conversationId?: string;
  targetSession?: string;
}

export type PlanModification = {
  action: "add" | "remove" | "update" | "reorder";
  stepId?: string;
  step?: { description: string; targetFiles?: string[] };
  changes?: { description?: string; targetFiles?: string[] };
  stepIds?: string[];
};

function planAction(type: string, own: Fields, scope: MessageScope): OutgoingRecord {
  return record(type, own.scope(scope.conversationId, scope.targetSession).all(routingFields(PLAN_ROUTING)));
}

export const buildPlanAccept = (planId: string, scope: MessageScope = {}) =>
  planAction("ai.plan.accept", new Fields().put("planId", planId), scope);
export const buildPlanReject = (planId: string, reason?: string, scope: MessageScope = {}) =>
  planAction("ai.plan.reject", new Fields().put("planId", planId).optNonEmpty("reason", reason), scope);
export const buildPlanModify = (planId: string, modifications: PlanModification, scope: MessageScope = {}) =>
  planAction("ai.plan.modify", new Fields().put("planId", planId).put("modifications", modifications), scope);
export const buildPlanCancel = (planId: string, scope: MessageScope = {}) =>
  planAction("ai.plan.cancel", new Fields().put("planId", planId), scope);
export const buildPlanList = (scope: MessageScope = {}) => planAction("ai.plan.list", new Fields(), scope);

export interface CascadeCreateInput extends MessageScope {
  prompt: string;
  workspaceId?: string;
  workspaceRoot?: string;
  provider?: string;
  model?: string;
  context?: { files?: ContextFile[]; selectedWorkspaceContext?: DesktopSelectedContext; images?: unknown[] };
  images?: unknown[];
  conversationLocale?: string;
  byokRouting?: ByokRouting;
}

function cascadeContext(input: CascadeCreateInput): JsonObject | undefined {
  const hasImages = input.images !== undefined && input.images.length > 0;
  if (input.context === undefined && !hasImages) return undefined;
  const context: JsonObject = { ...input.context };
  if (hasImages) context.images = input.images;
  return new Fields()
    .opt("files", context.files)
    .opt("selectedWorkspaceContext", context.selectedWorkspaceContext)
    .opt("images", context.images).data;
}

export function buildCascadeCreate(input: CascadeCreateInput): OutgoingRecord {
  const fields = new Fields()
    .put("prompt", input.prompt)
    .scope(input.conversationId, input.targetSession)
    .optNonEmpty("workspaceId", input.workspaceId)
    .optNonEmpty("workspaceRoot", input.workspaceRoot)
    .optNonEmpty("provider", input.provider)
    .optNonEmpty("model", input.model)
    .opt("context", cascadeContext(input))
    .optNonEmpty("images", input.images)
    .all(routingFields({ surfaceMode: "cascade", executionRoute: "BUILD", workflowPhase: "execute" }, false))
    .optNonEmpty("conversationLocale", input.conversationLocale)
    .byok(input.byokRouting);
  return record("cascade.flow.create", fields);
}

const scoped = (type: string, own: Fields, scope: MessageScope) =>
  record(type, own.scope(scope.conversationId, scope.targetSession));

export const buildCascadeStart = (flowId: string, scope: MessageScope = {}) =>
  scoped("cascade.flow.start", new Fields().put("flowId", flowId), scope);
export const buildCascadeCancel = (flowId: string, scope: MessageScope = {}) =>
  scoped("cascade.flow.cancel", new Fields().put("flowId", flowId), scope);
export const buildCascadeApproveStep = (flowId: string, stepId: string, scope: MessageScope = {}) =>
  scoped("cascade.step.approve", new Fields().put("flowId", flowId).put("stepId", stepId), scope);
export const buildCascadeRejectStep = (flowId: string, stepId: string, reason?: string, scope: MessageScope = {}) =>
  scoped(
    "cascade.step.reject",
    new Fields().put("flowId", flowId).put("stepId", stepId).optNonEmpty("reason", reason),
    scope,
  );
export const buildCascadeRecoverStep = (
  flowId: string,
  stepId: string,
  action: "retry" | "skip" | "abort",
  scope: MessageScope = {},
) =>
  scoped("cascade.step.recover", new Fields().put("flowId", flowId).put("stepId", stepId).put("action", action), scope);
export const buildCascadeQuery = (scope: MessageScope = {}) => scoped("cascade.flow.query", new Fields(), scope);
export const buildCascadeStatus = (flowId: string, scope: MessageScope = {}) =>
  scoped("cascade.flow.status", new Fields().put("flowId", flowId), scope);

const checkpoint = (type: string, workspaceId: string, own: (fields: Fields) => Fields, scope: MessageScope) =>
  scoped(type, own(new Fields().put("workspaceId", workspaceId)), scope);

export const buildCheckpointCreate = (
  workspaceId: string,
  input: { fileUri: string; content: string; name?: string },
  scope: MessageScope = {},
) =>
  checkpoint(
    "checkpoint.create",
    workspaceId,
    (f) => f.put("fileUri", input.fileUri).put("content", input.content).optNonEmpty("name", input.name),
    scope,
  );
export const buildCheckpointList = (
  workspaceId: string,
  input: { fileUri?: string; limit?: number } = {},
  scope: MessageScope = {},
) =>
  checkpoint(
    "checkpoint.list",
    workspaceId,
    (f) => f.optNonEmpty("fileUri", input.fileUri).opt("limit", typeof input.limit === "number" ? input.limit : null),
    scope,
  );
export const buildCheckpointRevert = (workspaceId: string, checkpointId: string, scope: MessageScope = {}) =>
  checkpoint("checkpoint.revert", workspaceId, (f) => f.put("checkpointId", checkpointId), scope);
export const buildCheckpointRename = (
  workspaceId: string,
  checkpointId: string,
  name: string,
  scope: MessageScope = {},
) => checkpoint("checkpoint.rename", workspaceId, (f) => f.put("checkpointId", checkpointId).put("name", name), scope);
export const buildCheckpointDelete = (workspaceId: string, checkpointId: string, scope: MessageScope = {}) =>
  checkpoint("checkpoint.delete", workspaceId, (f) => f.put("checkpointId", checkpointId), scope);

/** Passed through unchanged. */
export interface BackgroundAgentSpawnConfig {
  workspaceId?: string;
  branch?: string;
  yoloMode?: boolean;
  planFirst?: boolean;
  usageMode?: "SAAS" | "BYOK";
  byok?: ByokSignal;
  model?: string;
  provider?: string;
  isBYOK?: boolean;
  baseUrl?: string;
  customHeaders?: Record<string, string>;
  maxDurationMinutes?: number;
  autoCreatePR?: boolean;
  notifyOnComplete?: boolean;
  context?: { files?: ContextFile[]; selectedWorkspaceContext?: DesktopSelectedContext };
}

export function buildBackgroundAgentSpawn(
  task: string,
  config?: BackgroundAgentSpawnConfig,
  scope: MessageScope = {},
): OutgoingRecord {
  const routing = {
    surfaceMode: "agent",
    executionRoute: "BUILD",
    workflowPhase: "execute",
    runtimeExecutionMode: "background-agent",
  };
  const fields = new Fields()
    .put("task", task)
    .put("config", config ?? {})
    .scope(scope.conversationId, scope.targetSession)
    .all(routingFields(routing, false));
  return record("background.agent.spawn", fields);
}

const agentCommand =
  (type: string) =>
  (agentId: string, scope: MessageScope = {}) =>
    scoped(type, new Fields().put("agentId", agentId), scope);

export const buildBackgroundAgentList = (scope: MessageScope = {}) =>
  scoped("background.agent.list", new Fields(), scope);
export const buildBackgroundAgentStatus = agentCommand("background.agent.status");
export const buildBackgroundAgentApprovePlan = agentCommand("background.agent.plan.approve");
export const buildBackgroundAgentRejectPlan = agentCommand("background.agent.plan.reject");
export const buildBackgroundAgentSteer = (agentId: string, message: string, scope: MessageScope = {}) =>
  scoped("background.agent.steer", new Fields().put("agentId", agentId).put("message", message), scope);
export const buildBackgroundAgentPause = agentCommand("background.agent.pause");
export const buildBackgroundAgentResume = agentCommand("background.agent.resume");
export const buildBackgroundAgentApproveTool = (
  agentId: string,
  toolCallId: string,
  decision: "approve" | "reject",
  scope: MessageScope = {},
) =>
  scoped(
    "background.agent.approve.tool",
    new Fields().put("agentId", agentId).put("toolCallId", toolCallId).put("decision", decision),
    scope,
  );
export const buildBackgroundAgentAccept = agentCommand("background.agent.accept");
export const buildBackgroundAgentRevert = agentCommand("background.agent.revert");
export const buildBackgroundAgentCancel = agentCommand("background.agent.cancel");
export const buildBackgroundAgentLogs = agentCommand("background.agent.logs");
export const buildBackgroundAgentArtifacts = agentCommand("background.agent.artifacts");
export const buildBackgroundAgentTimeline = agentCommand("background.agent.timeline");

export function buildToolApprovalDecision(
  input: { toolRunId: string; approvalSessionId?: string; decision: "approved" | "rejected" },
  scope: MessageScope = {},
): OutgoingRecord {
  const fields = new Fields()
    .put("toolRunId", input.toolRunId)
    .optNonEmpty("approvalSessionId", input.approvalSessionId)
    .put("decision", input.decision);
  return scoped("tool_approval_decision", fields, scope);
}

export function buildBatchApprovalDecision(
  batchId: string,
  decisions: Record<string, "approved" | "denied">,
  scope: MessageScope = {},
): OutgoingRecord {
  const fields = new Fields().put("batchId", batchId).put("decisions", decisions);
  return scoped("tool.batch.approval.decision", fields, scope);
}

export function buildPreflightRequest(input: {
  conversationId: string;
  prompt: string;
  history?: { role: string; content: string }[];
}): OutgoingRecord {
  const fields = new Fields()
    .put("conversationId", input.conversationId)
    .put("prompt", input.prompt)
    .opt("history", input.history);
  return record("ai.preflight.estimate.request", fields);
}

export function buildSavingsRequest(windowDays: 7 | 30): OutgoingRecord {
  return record("ai.zaduviruv.savings.request", new Fields().put("windowDays", windowDays));
}
