// The one road of every decision the user takes on a plan, a cascade flow, a checkpoint or a
// background agent: check that the desktop runtime session is ready, build the message with its
// routing fields, send it as one WebSocket text, and report a failure as the connection error.
// The same layer makes the work-unit checkpoint restore calls and refreshes a work unit's state.
import type { ByokSignal } from "@kestrovale/shared/byok/types";

import { findAgentByKey, useAgentStore } from "../stores/agent-store";
import { useByokStore } from "../stores/byok-store";
import { useConnectionStore } from "../stores/connection-store";
import { useContextStore } from "../stores/context-store";
import { useProviderStore } from "../stores/provider-store";
import { useSessionStore } from "../stores/session-store";
import { workspaceReadFile } from "../types/native-ipc";
import { normalizeCheckpoint } from "./agent-normalizers";
import * as workUnits from "./agent-work-unit-api";
import { failureText } from "./app/error-text";
import { isJsonObject, readText } from "./gateway/gateway-message";
import { sendWorkspaceRuntimeMessage } from "./gateway/gateway-send";
import * as build from "./outgoing-messages";
import type {
  BackgroundAgentSpawnConfig,
  CascadeCreateInput,
  ContextFile,
  MessageScope,
  OutgoingRecord,
  PlanModification,
} from "./outgoing-messages";
import { workspaceIdOf, workspacePathOf } from "./workspace-identity";

export const RUNTIME_NOT_READY =
  "Desktop runtime session is not ready yet. Wait for connection to finish and try again.";
export const WORKSPACE_REQUIRED = "A workspace must be open on desktop before using this action.";
const SEND_FAILED = "Could not send runtime action to Gateway.";

export type CascadeRecoveryAction = "retry" | "skip" | "abort";

const setError = (text: string | null) => useConnectionStore.getState().setError(text);

/** The conversation and runtime session of the current session, each left out when absent. */
function currentScope(): MessageScope {
  const { conversationId, runtimeSessionId } = useSessionStore.getState();
  const scope: MessageScope = {};
  if (conversationId !== null && conversationId !== "") scope.conversationId = conversationId;
  if (runtimeSessionId !== null && runtimeSessionId !== "") scope.targetSession = runtimeSessionId;
  return scope;
}

/**
 * The common send step. Without a runtime session nothing is sent and the action resolves (the
 * connection error says why); a failed send sets the connection error and rejects.
 */
async function sendAction(make: (scope: MessageScope) => OutgoingRecord): Promise<void> {
  const scope = currentScope();
  if (scope.targetSession === undefined) {
    setError(RUNTIME_NOT_READY);
    return;
  }
  try {
    await sendWorkspaceRuntimeMessage(make(scope));
  } catch (error) {
    const text = failureText(error, SEND_FAILED);
    setError(text);
    throw new Error(text);
  }
  setError(null);
}

/** The open workspace's id, or null after reporting that one is needed. */
function requireWorkspaceId(): string | null {
  const workspaceId = workspaceIdOf(useSessionStore.getState().workspace);
  if (workspaceId === null) setError(WORKSPACE_REQUIRED);
  return workspaceId;
}

async function sendInWorkspace(make: (workspaceId: string, scope: MessageScope) => OutgoingRecord): Promise<void> {
  const workspaceId = requireWorkspaceId();
  if (workspaceId === null) return;
  await sendAction((scope) => make(workspaceId, scope));
}

/** Runs a REST call: success clears the connection error, a failure sets it and rejects. */
async function restAction<T>(fallback: string, run: () => Promise<T>): Promise<T> {
  try {
    const result = await run();
    setError(null);
    return result;
  } catch (error) {
    const text = failureText(error, fallback);
    setError(text);
    throw new Error(text);
  }
}

// ---------------------------------------------------------------------------------------------
// Spawning a background agent.

/** The selected files read from the workspace now; unreadable and empty files are left out. */
async function readSelectedFiles(): Promise<ContextFile[]> {
  const workspacePath = workspacePathOf(useSessionStore.getState().workspace);
  const selected = useContextStore.getState().selectedFiles;
  if (workspacePath === null || selected.length === 0) return [];
  const reads = await Promise.all(
    selected.map(({ relPath }) =>
      workspaceReadFile(workspacePath, relPath).then(
        (content) => ({ path: relPath, content }),
        () => ({ path: relPath, content: "" }),
      ),
    ),
  );
  return reads.filter((file) => file.content !== "");
}

/** The caller's files first, then the read ones; one entry per path, the later content winning. */
export function mergeContextFiles(first: readonly ContextFile[], later: readonly ContextFile[]): ContextFile[] {
  const byPath = new Map<string, string>();
  for (const file of [...first, ...later]) byPath.set(file.path, file.content);
  return [...byPath].map(([path, content]) => ({ path, content }));
}

/** The key signal of the selected provider and model, when the key settings give one. */
function keySignal(): ByokSignal | null {
  const providers = useProviderStore.getState();
  const routing = useByokStore.getState().buildByokRouting(providers.selectedProvider, providers.selectedModel);
  return routing?.byok ?? null;
}

async function spawnConfig(
  workspaceId: string,
  config: BackgroundAgentSpawnConfig,
): Promise<BackgroundAgentSpawnConfig> {
  const readFiles = await readSelectedFiles();
  const files = mergeContextFiles(config.context?.files ?? [], readFiles);
  const selection = useContextStore.getState().toPayload();
  let context = config.context;
  if (files.length > 0 || selection !== null) {
    context = {};
    if (files.length > 0) context.files = files;
    if (selection !== null) context.selectedWorkspaceContext = selection;
  }

  const providers = useProviderStore.getState();
  const signal = keySignal();
  const selectedProvider = providers.hydrated ? providers.selectedProvider : null;
  const selectedModel = providers.hydrated ? providers.selectedModel : null;
  const provider = signal?.provider ?? selectedProvider;
  const model = signal?.model ?? selectedModel;

  const sent: BackgroundAgentSpawnConfig = { ...config, workspaceId };
  if (context !== undefined) sent.context = context;
  if (config.provider === undefined && provider !== null) sent.provider = provider;
  if (config.model === undefined && model !== null) sent.model = model;
  if (signal !== null) {
    sent.usageMode = "BYOK";
    sent.byok = signal;
    sent.isBYOK = true;
    sent.provider = signal.provider;
    if (signal.model !== undefined) sent.model = signal.model;
    if (signal.baseUrl !== undefined) sent.baseUrl = signal.baseUrl;
    if (signal.customHeaders !== undefined) sent.customHeaders = signal.customHeaders;
  }
  return sent;
}

async function spawnBackgroundAgent(task: string, config: BackgroundAgentSpawnConfig = {}): Promise<void> {
  const workspaceId = config.workspaceId ?? workspaceIdOf(useSessionStore.getState().workspace);
  if (workspaceId === null) {
    setError(WORKSPACE_REQUIRED);
    return;
  }
  const sent = await spawnConfig(workspaceId, config);
  await sendAction((scope) => build.buildBackgroundAgentSpawn(task, sent, scope));
}

// ---------------------------------------------------------------------------------------------
// Work-unit worktrees and checkpoint restores.

/**
 * Lays a checkpoint returned by a restore call over the stored one with its id, or puts it first;
 * the list keeps its order. A returned value that is not an object with an id changes nothing.
 */
export function mergeReturnedCheckpoint(workUnitId: string, returned: unknown): void {
  if (!isJsonObject(returned) || readText(returned.id) === null) return;
  const agent = findAgentByKey(useAgentStore.getState().agents, workUnitId);
  if (agent === undefined) return;
  const list = agent.checkpoints ?? [];
  const stored = list.find((c) => c.id === returned.id);
  const merged = normalizeCheckpoint({ ...stored, ...returned });
  if (merged === null) return;
  const checkpoints = stored === undefined ? [merged, ...list] : list.map((c) => (c === stored ? merged : c));
  useAgentStore.getState().setWorkspaceState(workUnitId, { checkpoints });
}

const runtimeSession = () => currentScope().targetSession;

function refreshAgentWorkspaceState(workUnitId: string): Promise<void> {
  return restAction("Could not refresh agent workspace state.", async () => {
    const [worktree, checkpoints] = await Promise.all([
      workUnits.getAgentWorktree(workUnitId),
      workUnits.listAgentCheckpoints(workUnitId),
    ]);
    useAgentStore.getState().setWorkspaceState(workUnitId, { worktree, checkpoints });
  });
}

function requestCheckpointRestorePreview(workUnitId: string, checkpointId: string, reason?: string) {
  return restAction("Could not request checkpoint restore preview.", async () => {
    const result = await workUnits.requestCheckpointRestorePreview(workUnitId, checkpointId, runtimeSession(), reason);
    mergeReturnedCheckpoint(workUnitId, result.checkpoint);
    return result.approvalSession.sessionId;
  });
}

function executeCheckpointRestorePreview(workUnitId: string, checkpointId: string, approvalSessionId: string) {
  return restAction("Could not dispatch checkpoint restore preview.", async () => {
    const result = await workUnits.executeCheckpointRestorePreview(
      workUnitId,
      checkpointId,
      approvalSessionId,
      runtimeSession(),
    );
    mergeReturnedCheckpoint(workUnitId, result.checkpoint);
  });
}

function requestCheckpointRestoreApply(workUnitId: string, checkpointId: string, reason?: string) {
  return restAction("Could not request checkpoint restore apply.", async () => {
    const result = await workUnits.requestCheckpointRestoreApply(workUnitId, checkpointId, runtimeSession(), reason);
    mergeReturnedCheckpoint(workUnitId, result.checkpoint);
    return result.approvalSession.sessionId;
  });
}

function executeCheckpointRestoreApply(workUnitId: string, checkpointId: string, approvalSessionId: string) {
  return restAction("Could not dispatch checkpoint restore apply.", async () => {
    const result = await workUnits.executeCheckpointRestoreApply(
      workUnitId,
      checkpointId,
      approvalSessionId,
      runtimeSession(),
    );
    mergeReturnedCheckpoint(workUnitId, result.checkpoint);
  });
}

// ---------------------------------------------------------------------------------------------

const agentAction =
  (builder: (agentId: string, scope: MessageScope) => OutgoingRecord) =>
  (agentId: string): Promise<void> =>
    sendAction((scope) => builder(agentId, scope));

/** Every runtime action; each reads the stores when it runs, so one object serves every caller. */
export const runtimeActions = {
  acceptPlan: (planId: string): Promise<void> => {
    // The accepted plan's write tools must be able to run: plan mode would hold them back.
    const session = useSessionStore.getState();
    if (session.permissionMode === "plan") session.setPermissionMode("ask");
    return sendAction((scope) => build.buildPlanAccept(planId, scope));
  },
  rejectPlan: (planId: string, reason?: string) => sendAction((scope) => build.buildPlanReject(planId, reason, scope)),
  modifyPlan: (planId: string, modifications: PlanModification) =>
    sendAction((scope) => build.buildPlanModify(planId, modifications, scope)),
  cancelPlan: (planId: string) => sendAction((scope) => build.buildPlanCancel(planId, scope)),
  listPlans: () => sendAction((scope) => build.buildPlanList(scope)),

  createCascadeFlow: (input: Omit<CascadeCreateInput, keyof MessageScope>) =>
    sendAction((scope) => build.buildCascadeCreate({ ...input, ...scope })),
  startCascadeFlow: (flowId: string) => sendAction((scope) => build.buildCascadeStart(flowId, scope)),
  queryCascadeFlows: () => sendAction((scope) => build.buildCascadeQuery(scope)),
  cancelCascadeFlow: (flowId: string) => sendAction((scope) => build.buildCascadeCancel(flowId, scope)),
  approveCascadeStep: (flowId: string, stepId: string) =>
    sendAction((scope) => build.buildCascadeApproveStep(flowId, stepId, scope)),
  rejectCascadeStep: (flowId: string, stepId: string, reason?: string) =>
    sendAction((scope) => build.buildCascadeRejectStep(flowId, stepId, reason, scope)),
  recoverCascadeStep: (flowId: string, stepId: string, action: CascadeRecoveryAction) =>
    sendAction((scope) => build.buildCascadeRecoverStep(flowId, stepId, action, scope)),
  getCascadeStatus: (flowId: string) => sendAction((scope) => build.buildCascadeStatus(flowId, scope)),

  createCheckpoint: (fileUri: string, content: string, name?: string) =>
    sendInWorkspace((workspaceId, scope) =>
      build.buildCheckpointCreate(workspaceId, { fileUri, content, name }, scope),
    ),
  listCheckpoints: (fileUri?: string, limit?: number) =>
    sendInWorkspace((workspaceId, scope) => build.buildCheckpointList(workspaceId, { fileUri, limit }, scope)),
  revertCheckpoint: (checkpointId: string) =>
    sendInWorkspace((workspaceId, scope) => build.buildCheckpointRevert(workspaceId, checkpointId, scope)),
  renameCheckpoint: (checkpointId: string, name: string) =>
    sendInWorkspace((workspaceId, scope) => build.buildCheckpointRename(workspaceId, checkpointId, name, scope)),
  deleteCheckpoint: (checkpointId: string) =>
    sendInWorkspace((workspaceId, scope) => build.buildCheckpointDelete(workspaceId, checkpointId, scope)),

  spawnBackgroundAgent,
  listBackgroundAgents: () => sendAction((scope) => build.buildBackgroundAgentList(scope)),
  getBackgroundAgentStatus: agentAction(build.buildBackgroundAgentStatus),
  steerBackgroundAgent: (agentId: string, message: string) =>
    sendAction((scope) => build.buildBackgroundAgentSteer(agentId, message, scope)),
  approveBackgroundAgentPlan: agentAction(build.buildBackgroundAgentApprovePlan),
  rejectBackgroundAgentPlan: agentAction(build.buildBackgroundAgentRejectPlan),
  approveBackgroundAgentTool: (agentId: string, toolCallId: string) =>
    sendAction((scope) => build.buildBackgroundAgentApproveTool(agentId, toolCallId, "approve", scope)),
  rejectBackgroundAgentTool: (agentId: string, toolCallId: string) =>
    sendAction((scope) => build.buildBackgroundAgentApproveTool(agentId, toolCallId, "reject", scope)),
  pauseBackgroundAgent: agentAction(build.buildBackgroundAgentPause),
  resumeBackgroundAgent: agentAction(build.buildBackgroundAgentResume),
  acceptBackgroundAgent: agentAction(build.buildBackgroundAgentAccept),
  revertBackgroundAgent: agentAction(build.buildBackgroundAgentRevert),
  cancelBackgroundAgent: agentAction(build.buildBackgroundAgentCancel),
  getBackgroundAgentLogs: agentAction(build.buildBackgroundAgentLogs),
  getBackgroundAgentArtifacts: agentAction(build.buildBackgroundAgentArtifacts),
  getBackgroundAgentTimeline: agentAction(build.buildBackgroundAgentTimeline),

  refreshAgentWorkspaceState,
  requestCheckpointRestorePreview,
  executeCheckpointRestorePreview,
  requestCheckpointRestoreApply,
  executeCheckpointRestoreApply,
};

export type RuntimeActions = typeof runtimeActions;
