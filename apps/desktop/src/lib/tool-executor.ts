// The road of a gateway tool call on this desktop: duplicate suppression, progress heart-beats,
// the support, workspace, security-policy and permission-mode checks, the wait for the user's
// approval, the run through the native tool command or the browser runner, and exactly one
// "tool_call_response" per request id.
import { approvalDecisionForTool, type ApprovalPolicyDecision } from "@kestrovale/shared/tool-approval-policy";
import { getSensitiveCommandReason, getSensitivePathReason } from "@kestrovale/shared/security-policy";
import { getDesktopStandaloneToolSupport } from "@kestrovale/shared/tool-support";
import { useApprovalStore, type ResolvedApproval, type PendingApproval } from "../stores/approval-store";
import { useCommandStore, type CommandRunStatus } from "../stores/command-store";
import { useSessionStore } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";
import { execTool, type ToolExecResult } from "../types/native-ipc";
import { DESKTOP_RUNTIME_CAPABILITIES } from "./desktop-runtime-contract";
import { errorMessage } from "./app/error-text";
import { updateGitStateFromResponse } from "./git-runner";
import { isJsonObject, readNumber, readText, type JsonObject } from "./gateway/gateway-message";
import { sendWorkspaceRuntimeMessage } from "./gateway/gateway-send";
import { normalizeToolResult } from "./tools/tool-result";

export const TOOL_CALL_RESPONSE_CACHE_TTL_MS = 600_000;
export const TOOL_CALL_HEARTBEAT_INTERVAL_MS = 15_000;
export const GATEWAY_APPROVAL_DISCOVERY_TIMEOUT_MS = 5_000;
export const APPROVAL_TIMEOUT_MS = 300_000;

const LOG_PREFIX = "[desktop tool-executor]";

/** Argument keys that name paths, in the order they are checked and rewritten. */
export const PATH_ARGUMENT_KEYS = ["path", "sourcePath", "destinationPath", "workingDir", "cwd"];
// The native records also read paths under these aliases, so the policy must see them too.
const POLICY_PATH_KEYS = [...PATH_ARGUMENT_KEYS, "source", "destination", "working_dir"];
export const COMMAND_TOOLS = ["execute_command", "run_terminal_command", "run_command"];

// The executor's own capabilities are the ones the hello declares.
export const DEFAULT_RUNTIME_CAPABILITIES: readonly string[] = DESKTOP_RUNTIME_CAPABILITIES;

export interface ToolCallRequest {
  type: "tool_call_request";
  tool: string;
  args: JsonObject;
  /** The gateway's id of the call: every message about it carries this one. */
  requestId: string;
  /**
   * The key of the run on this desktop (the command list, the native run list and its output
   * events) when it must differ from the request id: several requests may share a placeholder id.
   */
  runId?: string;
  conversationId?: string;
  targetSession?: string;
  preApproved: boolean;
}

export interface ToolCallResponse {
  type: "tool_call_response";
  requestId: string;
  success: boolean;
  error?: string;
  result?: unknown;
  conversationId?: string;
  targetSession?: string;
}

export type ToolCallProgressStatus = "started" | "running" | "still_running" | "cancelling";

export interface ToolCallProgress {
  type: "tool_call_progress";
  requestId: string;
  conversationId?: string;
  targetSession?: string;
  status: ToolCallProgressStatus;
  message: string;
  timestamp: number;
}

export type ApprovalWaitDecision = "approve" | "reject";

export interface ExecutionInfo {
  command: string;
  cwd?: string;
  timeoutMs?: number;
}

export interface ToolExecutorDeps {
  getWorkspacePath: () => string | null;
  exec: (workspace: string, name: string, args: JsonObject, requestId: string) => Promise<ToolExecResult>;
  getRuntimeCapabilities: () => readonly string[];
  /** Absent until a browser runner is registered with `registerBrowserToolRunner`. */
  executeBrowserTool?: (request: ToolCallRequest, workspace: string) => Promise<ToolCallResponse>;
  waitForApproval: (request: ToolCallRequest) => Promise<ApprovalWaitDecision>;
  decideApproval: (tool: string, request: ToolCallRequest) => ApprovalPolicyDecision;
  shouldAutoApprove?: (tool: string) => boolean;
  onApprovalEnqueued?: (request: ToolCallRequest) => void;
  onApprovalResolved?: (request: ToolCallRequest, decision: ApprovalWaitDecision) => void;
  onExecutionStarted: (request: ToolCallRequest, info: ExecutionInfo) => void;
  /** `workspace` is the folder the tool ran in. */
  onExecutionFinished: (request: ToolCallRequest, response: ToolCallResponse, workspace: string) => void;
}

type Execution =
  { state: "executing"; startedAt: number } | { state: "responded"; respondedAt: number; response: ToolCallResponse };

/**
 * The request ids of the last 10 minutes, kept in the order of their times: an entry moves to the
 * end when it is recorded again, so pruning can stop at the first entry that is young enough
 * rather than walk every call of the last 10 minutes at each dispatch. A wall clock that went back
 * breaks that order; the next pruning then walks them all and puts them in order again.
 */
const toolCallExecutions = new Map<string, Execution>();
let executionsInOrder = true;
let latestExecutionTime = Number.NEGATIVE_INFINITY;

const executionTime = (entry: Execution) => (entry.state === "executing" ? entry.startedAt : entry.respondedAt);

function recordExecution(requestId: string, entry: Execution): void {
  const at = executionTime(entry);
  if (at < latestExecutionTime) executionsInOrder = false;
  else latestExecutionTime = at;
  toolCallExecutions.delete(requestId);
  toolCallExecutions.set(requestId, entry);
}

let browserToolRunner: ToolExecutorDeps["executeBrowserTool"];

/** The browser subsystem registers its runner here; until then browser tools are refused. */
export function registerBrowserToolRunner(runner: ToolExecutorDeps["executeBrowserTool"]): void {
  browserToolRunner = runner;
}

/** Forgets every remembered request id (for a fresh page state in tests). */
export function resetToolCallExecutions(): void {
  toolCallExecutions.clear();
  executionsInOrder = true;
  latestExecutionTime = Number.NEGATIVE_INFINITY;
}

// ---------------------------------------------------------------------------------------------
// Reading the request and building the outgoing messages

/** The request of a "tool_call_request" payload, or null when tool or requestId is missing. */
export function readToolCallRequest(payload: JsonObject): ToolCallRequest | null {
  const tool = readText(payload.tool);
  const requestId = readText(payload.requestId);
  if (tool === null || requestId === null) return null;
  const request: ToolCallRequest = {
    type: "tool_call_request",
    tool,
    args: isJsonObject(payload.args) ? payload.args : {},
    requestId,
    preApproved: payload.preApproved === true,
  };
  if (typeof payload.conversationId === "string") request.conversationId = payload.conversationId;
  if (typeof payload.targetSession === "string") request.targetSession = payload.targetSession;
  return request;
}

function withRouting<T extends object>(message: T, request: ToolCallRequest): T {
  const routed: T & { conversationId?: string; targetSession?: string } = { ...message };
  if (request.conversationId) routed.conversationId = request.conversationId;
  if (request.targetSession) routed.targetSession = request.targetSession;
  return routed;
}

function respond(
  request: ToolCallRequest,
  outcome: { success: boolean; error?: string; result?: unknown },
): ToolCallResponse {
  const response: ToolCallResponse = {
    type: "tool_call_response",
    requestId: request.requestId,
    success: outcome.success,
  };
  if (outcome.error !== undefined) response.error = outcome.error;
  if ("result" in outcome) response.result = outcome.result;
  return withRouting(response, request);
}

const failure = (request: ToolCallRequest, error: string) => respond(request, { success: false, error });

function progress(request: ToolCallRequest, status: ToolCallProgressStatus): ToolCallProgress {
  const base = { type: "tool_call_progress" as const, requestId: request.requestId };
  return {
    ...withRouting(base, request),
    status,
    message: `${request.tool} ${status}`,
    timestamp: Date.now(),
  };
}

// ---------------------------------------------------------------------------------------------
// Argument helpers

export const isCommandTool = (tool: string) => COMMAND_TOOLS.includes(tool);
const isBrowserTool = (tool: string) => tool.startsWith("browser_") || tool === "web_screenshot";

function firstNonEmptyText(args: JsonObject, keys: readonly string[]): string {
  for (const key of keys) {
    const value = args[key];
    if (typeof value === "string" && value !== "") return value;
  }
  return "";
}

function executionInfo(args: JsonObject): ExecutionInfo {
  const info: ExecutionInfo = { command: firstNonEmptyText(args, ["command", "cmd", "script"]) };
  const cwd = ["cwd", "workingDir", "working_dir"].map((key) => args[key]).find((v) => typeof v === "string");
  if (typeof cwd === "string") info.cwd = cwd;
  const timeout = ["timeoutMs", "timeout", "timeout_ms"].map((key) => readNumber(args[key])).find((v) => v !== null);
  if (typeof timeout === "number") info.timeoutMs = timeout;
  return info;
}

/** Workspace-absolute path arguments become relative to the root; others pass trimmed. */
export function normalizePathArguments(args: JsonObject, workspaceRoot: string): JsonObject {
  const root = workspaceRoot.trim().replace(/\\/g, "/").replace(/\/+$/, "");
  const normalized: JsonObject = { ...args };
  for (const key of PATH_ARGUMENT_KEYS) {
    const value = args[key];
    if (typeof value !== "string") continue;
    const trimmed = value.trim();
    normalized[key] = relativeToRoot(trimmed, root);
  }
  return normalized;
}

function relativeToRoot(trimmed: string, root: string): string {
  if (trimmed === "" || root === "") return trimmed;
  const forward = trimmed.replace(/\\/g, "/");
  if (forward === root || forward === `${root}/`) return ".";
  if (!forward.startsWith(`${root}/`)) return trimmed;
  const rest = forward.slice(root.length + 1);
  return rest === "" ? "." : rest;
}

// ---------------------------------------------------------------------------------------------
// The checks

function blockedNotice(request: ToolCallRequest, error: string): void {
  useTimelineStore.getState().appendSystemNotice({ variant: "error", text: `Blocked ${request.tool}: ${error}` });
}

function securityBlock(request: ToolCallRequest): string | null {
  for (const key of POLICY_PATH_KEYS) {
    const value = request.args[key];
    if (typeof value !== "string" || value.trim() === "") continue;
    const reason = getSensitivePathReason(value);
    if (reason !== null)
      return `tool is blocked by desktop security policy: ${key} references a protected path (${reason})`;
  }
  if (!isCommandTool(request.tool)) return null;
  const reason = getSensitiveCommandReason(executionInfo(request.args).command);
  return reason === null ? null : `command is blocked by desktop security policy: ${reason}`;
}

function approvalDecision(request: ToolCallRequest, deps: ToolExecutorDeps, overrides: Partial<ToolExecutorDeps>) {
  const fromMode = approvalDecisionForTool(request.tool, useSessionStore.getState().permissionMode);
  if (fromMode !== "ask") return fromMode;
  // A pre-approved call never waits, but a refusal of the permission mode wins over it.
  if (overrides.decideApproval !== undefined) {
    return request.preApproved ? "auto_approve" : overrides.decideApproval(request.tool, request);
  }
  if (overrides.shouldAutoApprove !== undefined) {
    return request.preApproved || overrides.shouldAutoApprove(request.tool) ? "auto_approve" : "ask";
  }
  const again = deps.decideApproval(request.tool, request);
  if (again === "deny") return "deny";
  return request.preApproved ? "auto_approve" : again;
}

/** The checks' verdict when the user must be asked first. */
const ASK_USER = Symbol("ask the user");

/**
 * The refusal text of the checks that need no answer from anyone, null when the call may run, or
 * ASK_USER when it must wait for the user's approval.
 */
function immediateRefusalOf(
  request: ToolCallRequest,
  deps: ToolExecutorDeps,
  overrides: Partial<ToolExecutorDeps>,
): string | null | typeof ASK_USER {
  const support = getDesktopStandaloneToolSupport(request.tool, { runtimeCapabilities: deps.getRuntimeCapabilities() });
  if (support.status === "unsupported") {
    const reason = support.reason === undefined ? "" : ` (${support.reason})`;
    return `unsupported tool on desktop: ${request.tool}${reason}`;
  }
  if (!deps.getWorkspacePath()) return "no workspace is open on the desktop";
  const blocked = securityBlock(request);
  if (blocked !== null) {
    blockedNotice(request, blocked);
    return blocked;
  }
  const decision = approvalDecision(request, deps, overrides);
  if (decision === "deny") {
    const error = `tool is blocked by the current desktop permission mode: ${request.tool}`;
    blockedNotice(request, error);
    return error;
  }
  if (decision === "ask" && !request.preApproved) return ASK_USER;
  return null;
}

async function approvalRefusal(request: ToolCallRequest, deps: ToolExecutorDeps): Promise<string | null> {
  deps.onApprovalEnqueued?.(request);
  let decision: ApprovalWaitDecision;
  try {
    decision = await deps.waitForApproval(request);
  } catch (error) {
    return `approval flow error: ${errorMessage(error)}`;
  }
  deps.onApprovalResolved?.(request, decision);
  return decision === "reject" ? "user rejected the tool call on desktop" : null;
}

// ---------------------------------------------------------------------------------------------
// The run

async function runBrowserTool(request: ToolCallRequest, workspace: string, deps: ToolExecutorDeps) {
  if (deps.executeBrowserTool === undefined) {
    return failure(request, "desktop browser runtime declared but no native browser executor is registered");
  }
  try {
    return withRouting(await deps.executeBrowserTool(request, workspace), request);
  } catch (error) {
    return failure(request, `desktop browser runtime failed: ${errorMessage(error)}`);
  }
}

async function runNativeTool(request: ToolCallRequest, workspace: string, deps: ToolExecutorDeps) {
  let answer: ToolExecResult;
  try {
    const args = normalizePathArguments(request.args, workspace);
    answer = await deps.exec(workspace, request.tool, args, runIdOf(request));
  } catch (error) {
    return failure(request, `desktop shell invoke failed: ${errorMessage(error)}`);
  }
  if (!answer.success) return failure(request, answer.error ?? "tool execution failed");
  const result = normalizeToolResult(request.tool, answer.result);
  if (!isCommandTool(request.tool) || !isJsonObject(result)) return respond(request, { success: true, result });
  if (result.cancelled === true)
    return respond(request, { success: false, error: "command cancelled on desktop", result });
  if (result.timedOut === true) {
    const duration = readNumber(result.durationMs);
    const error = duration ? `command timed out on desktop after ${duration}ms` : "command timed out on desktop";
    return respond(request, { success: false, error, result });
  }
  return respond(request, { success: true, result });
}

/** The key under which the request's run is known on this desktop. */
export function runIdOf(request: ToolCallRequest): string {
  return request.runId ?? request.requestId;
}

/** The command run's end state from the response of its tool call. */
export function commandRunStatus(response: ToolCallResponse): CommandRunStatus {
  const result = isJsonObject(response.result) ? response.result : {};
  if (result.cancelled === true) return "cancelled";
  if (result.timedOut === true) return "timed_out";
  if (!response.success) return /cancel/i.test(response.error ?? "") ? "cancelled" : "failed";
  return result.exitCode === undefined || result.exitCode === 0 ? "completed" : "failed";
}

function startCommandRun(request: ToolCallRequest, info: ExecutionInfo): void {
  if (!isCommandTool(request.tool)) return;
  useCommandStore.getState().start({ requestId: runIdOf(request), tool: request.tool, ...info });
}

function finishExecution(request: ToolCallRequest, response: ToolCallResponse, workspace: string): void {
  updateGitStateFromResponse(request, response, workspace);
  finishCommandRun(request, response);
}

function finishCommandRun(request: ToolCallRequest, response: ToolCallResponse): void {
  if (!isCommandTool(request.tool)) return;
  const result = isJsonObject(response.result) ? response.result : {};
  const text = (value: unknown) => (typeof value === "string" ? value : undefined);
  const flag = (value: unknown) => (typeof value === "boolean" ? value : undefined);
  useCommandStore.getState().finish(runIdOf(request), {
    status: commandRunStatus(response),
    exitCode: readNumber(result.exitCode),
    stdout: text(result.stdout),
    stderr: text(result.stderr),
    stdoutTruncated: flag(result.stdoutTruncated),
    stderrTruncated: flag(result.stderrTruncated),
    error: response.error,
  });
}

// ---------------------------------------------------------------------------------------------
// The gateway approval wait

function approvalScopeMatches(
  request: ToolCallRequest,
  entry: { conversationId: string | null; targetSession?: string | null },
): boolean {
  if (!request.conversationId || request.conversationId !== entry.conversationId) return false;
  if (!request.targetSession) return true;
  return !entry.targetSession || entry.targetSession === request.targetSession;
}

/**
 * Waits for the gateway's decision on the approval whose id is the request id: it must appear
 * within 5 s of the start, and be decided within 5 min of first being seen.
 */
export function waitForGatewayApproval(request: ToolCallRequest): Promise<ApprovalWaitDecision> {
  return new Promise((resolve, reject) => {
    let settled = false;
    let seen = false;
    let decisionTimer: ReturnType<typeof setTimeout> | undefined;
    let unsubscribe: (() => void) | undefined;
    const finish = (settle: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(discoveryTimer);
      clearTimeout(decisionTimer);
      unsubscribe?.();
      settle();
    };
    const matches = (entry: PendingApproval | ResolvedApproval) =>
      entry.id === request.requestId && approvalScopeMatches(request, entry);
    const check = () => {
      const { pending, resolved } = useApprovalStore.getState();
      const decided = resolved.find(matches);
      if (decided !== undefined) {
        const approved = decided.decision === "approved" || decided.decision === "executed";
        finish(() => resolve(approved ? "approve" : "reject"));
        return;
      }
      if (seen || !pending.some((entry) => entry.kind === "single" && matches(entry))) return;
      seen = true;
      decisionTimer = setTimeout(() => finish(() => resolve("reject")), APPROVAL_TIMEOUT_MS);
    };
    const discoveryTimer = setTimeout(() => {
      if (seen) return;
      const text = `gateway approval session was not observed for ${request.requestId} within ${GATEWAY_APPROVAL_DISCOVERY_TIMEOUT_MS}ms`;
      finish(() => reject(new Error(text)));
    }, GATEWAY_APPROVAL_DISCOVERY_TIMEOUT_MS);
    check();
    if (!settled) unsubscribe = useApprovalStore.subscribe(check);
  });
}

// ---------------------------------------------------------------------------------------------
// The road

function defaultDeps(): ToolExecutorDeps {
  return {
    getWorkspacePath: () => useSessionStore.getState().workspace?.path ?? null,
    exec: (workspace, name, args, requestId) => execTool(workspace, name, args, requestId),
    getRuntimeCapabilities: () => DEFAULT_RUNTIME_CAPABILITIES,
    executeBrowserTool: browserToolRunner,
    waitForApproval: waitForGatewayApproval,
    decideApproval: (tool) => approvalDecisionForTool(tool, useSessionStore.getState().permissionMode),
    onExecutionStarted: startCommandRun,
    onExecutionFinished: finishExecution,
  };
}

/** Runs the checks and the tool; answers the response without sending it. */
export async function handleToolCallRequest(
  request: ToolCallRequest,
  overrides: Partial<ToolExecutorDeps> = {},
): Promise<ToolCallResponse> {
  const deps: ToolExecutorDeps = { ...defaultDeps(), ...overrides };
  // Only a wait for the user yields before the run: a call that needs none reaches the native
  // side in the same turn, ahead of the renders its activity reports cause.
  const checked = immediateRefusalOf(request, deps, overrides);
  const refusal = checked === ASK_USER ? await approvalRefusal(request, deps) : checked;
  if (refusal !== null) return failure(request, refusal);
  // The workspace was checked above; it is read again in case the wait let it change.
  const workspace = deps.getWorkspacePath() ?? "";
  console.info(LOG_PREFIX, "executing", request.tool, request.requestId);
  deps.onExecutionStarted(request, executionInfo(request.args));
  const response = isBrowserTool(request.tool)
    ? await runBrowserTool(request, workspace, deps)
    : await runNativeTool(request, workspace, deps);
  deps.onExecutionFinished(request, response, workspace);
  console.info(LOG_PREFIX, "finished", request.tool, request.requestId, response.success);
  return response;
}

/** Drops every entry whose time is older than 10 minutes before `now`. */
function pruneExecutions(now: number): void {
  const oldestKept = now - TOOL_CALL_RESPONSE_CACHE_TTL_MS;
  if (executionsInOrder) {
    for (const [id, entry] of toolCallExecutions) {
      if (executionTime(entry) >= oldestKept) return;
      toolCallExecutions.delete(id);
    }
    return;
  }
  const kept = [...toolCallExecutions]
    .filter(([, entry]) => executionTime(entry) >= oldestKept)
    .sort(([, a], [, b]) => executionTime(a) - executionTime(b));
  resetToolCallExecutions();
  for (const [id, entry] of kept) recordExecution(id, entry);
}

async function sendResponse(response: ToolCallResponse): Promise<void> {
  console.info(LOG_PREFIX, "sending response", response.requestId);
  try {
    await sendWorkspaceRuntimeMessage(response);
    console.info(LOG_PREFIX, "response sent", response.requestId);
  } catch (error) {
    // The gateway's own time-out ends the call.
    console.error(LOG_PREFIX, "response send failed", response.requestId, errorMessage(error));
  }
}

const sendProgress = (request: ToolCallRequest, status: ToolCallProgressStatus) =>
  sendWorkspaceRuntimeMessage(progress(request, status)).catch(() => {});

/**
 * Handles one "tool_call_request" end to end and sends its progress and response. Answers the
 * response, or undefined for a duplicate of a call still running.
 */
export async function dispatchToolCall(
  request: ToolCallRequest,
  overrides: Partial<ToolExecutorDeps> = {},
): Promise<ToolCallResponse | undefined> {
  pruneExecutions(Date.now());
  const known = toolCallExecutions.get(request.requestId);
  if (known?.state === "executing") {
    console.warn(LOG_PREFIX, "duplicate request ignored", request.requestId);
    return undefined;
  }
  if (known?.state === "responded") {
    await sendResponse(known.response);
    return known.response;
  }
  recordExecution(request.requestId, { state: "executing", startedAt: Date.now() });
  // "started" travels while the tool runs rather than before it: a quick tool's answer would
  // otherwise wait for that send's own round trip through the native side. The response is sent
  // only once "started" is queued, so the gateway still sees the two in that order.
  const started = sendProgress(request, "started");
  const heartbeat = setInterval(() => void sendProgress(request, "still_running"), TOOL_CALL_HEARTBEAT_INTERVAL_MS);
  let response: ToolCallResponse;
  try {
    response = await handleToolCallRequest(request, overrides);
  } catch (error) {
    clearInterval(heartbeat);
    toolCallExecutions.delete(request.requestId);
    throw error;
  }
  recordExecution(request.requestId, { state: "responded", respondedAt: Date.now(), response });
  clearInterval(heartbeat);
  await started;
  await sendResponse(response);
  return response;
}
