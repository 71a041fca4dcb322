// The dispatcher's handlers of the gateway requests that run something on this desktop: tool
// calls and their cancellation, terminal operations, and chat prompts typed on the user's phone.
// Work that calls native commands is deferred to a new task, so the channel callback that
// delivered the message returns before any command is invoked.
import { useConnectionStore } from "../../stores/connection-store";
import { useSessionStore } from "../../stores/session-store";
import type { ChatMessage } from "../../types/session";
import { useTimelineStore } from "../../stores/timeline-store";
import { cancelTool } from "../../types/native-ipc";
import { reportToolLifecycle } from "../tool-activity";
import { errorMessage } from "../app/error-text";
import { defer } from "../gateway/defer";
import { isJsonObject, readNumber, readText, type JsonObject } from "../gateway/gateway-message";
import { sendWorkspaceRuntimeMessage } from "../gateway/gateway-send";
import { buildChatStream, type ConversationHistoryEntry } from "../outgoing-messages";
import {
  dispatchToolCall,
  handleToolCallRequest,
  readToolCallRequest,
  type ToolCallRequest,
  type ToolCallResponse,
} from "../tool-executor";
import { workspaceIdOf, workspacePathOf } from "../workspace-identity";

export const MOBILE_COMMAND_TIMEOUT_MS = 120_000;

const LOG_PREFIX = "[desktop tool-executor]";

/** The request id of a terminal operation that names none, in everything the gateway receives. */
const UNNAMED_REQUEST_ID = "unknown";

// The runs of terminal operations that named no id. Each runs under a key of its own, so that two
// at once keep their own entries in the command list and the native run list, their own output
// and their own cancel.
const unnamedTerminalRuns = new Set<string>();

// ---------------------------------------------------------------------------------------------
// "tool_call_request" and "tool_call_cancel"

/** The desktop's own tool call as a report of the activity feed's tool lifecycle. */
function noteToolActivity(request: ToolCallRequest, status: "running" | "completed" | "failed", error?: string): void {
  const report: JsonObject = { requestId: request.requestId, tool: request.tool, args: request.args };
  if (request.conversationId !== undefined) report.conversationId = request.conversationId;
  if (request.targetSession !== undefined) report.targetSession = request.targetSession;
  if (error !== undefined) report.error = error;
  reportToolLifecycle(report, status);
}

// The call is queued before its running report goes to the activity feed: the feed's update
// renders the view, and neither "started" nor the run should wait for that.
export function onToolCallRequest(payload: JsonObject): void {
  const request = readToolCallRequest(payload);
  if (request === null) return;
  console.info(LOG_PREFIX, "received", request.tool, request.requestId);
  defer(() => {
    dispatchToolCall(request).then(
      (response) => {
        if (response !== undefined) {
          noteToolActivity(request, response.success ? "completed" : "failed", response.error);
        }
      },
      (error: unknown) => {
        console.error(LOG_PREFIX, "tool call failed", request.requestId, errorMessage(error));
        noteToolActivity(request, "failed", errorMessage(error));
      },
    );
  });
  noteToolActivity(request, "running");
}

export function onToolCallCancel(payload: JsonObject): void {
  const requestId = readText(payload.requestId);
  if (requestId === null) return;
  const message = typeof payload.reason === "string" ? payload.reason : "Tool call cancelling";
  void sendWorkspaceRuntimeMessage({
    type: "tool_call_progress",
    requestId,
    status: "cancelling",
    message,
    timestamp: Date.now(),
  }).catch(() => {});
  void cancelTool(requestId).catch(() => {});
  // The gateway knows the terminal operations that named no id by the placeholder only.
  if (requestId === UNNAMED_REQUEST_ID) {
    for (const runId of unnamedTerminalRuns) void cancelTool(runId).catch(() => {});
  }
}

// ---------------------------------------------------------------------------------------------
// "terminal_operation_request"

interface TerminalOutcome {
  requestId: string;
  success: boolean;
  stdout: string;
  stderr: string;
  exitCode: number;
  executionTime: number;
  command?: string;
  error?: string;
}

function terminalResponse(outcome: TerminalOutcome): JsonObject {
  const fields = Object.fromEntries(Object.entries(outcome).filter(([, value]) => value !== undefined));
  return { type: "terminal_operation_response", ...fields, data: fields };
}

function failedTerminalOutcome(requestId: string, error: string): TerminalOutcome {
  return { requestId, success: false, stdout: "", stderr: "", exitCode: 1, executionTime: 0, error };
}

function terminalRequest(payload: JsonObject, requestId: string, command: string, runId?: string): ToolCallRequest {
  const args: JsonObject = { command };
  const cwd = readText(payload.cwd);
  if (cwd !== null) args.cwd = cwd;
  const timeout = readNumber(payload.timeout) ?? readNumber(payload.timeoutMs);
  if (timeout) args.timeoutMs = timeout;
  if (isJsonObject(payload.env)) args.env = payload.env;
  const request: ToolCallRequest = {
    type: "tool_call_request",
    tool: "execute_command",
    args,
    requestId,
    preApproved: payload.preApproved === true,
  };
  if (runId !== undefined) request.runId = runId;
  const conversationId = readText(payload.conversationId);
  const targetSession = readText(payload.targetSession);
  if (conversationId !== null) request.conversationId = conversationId;
  if (targetSession !== null) request.targetSession = targetSession;
  return request;
}

/** Runs a terminal command asked for outside a tool call and answers it. */
export async function handleTerminalOperationRequest(payload: JsonObject): Promise<void> {
  const namedId = readText(payload.requestId);
  const requestId = namedId ?? UNNAMED_REQUEST_ID;
  const command = readText(payload.command);
  if (command === null) {
    await sendWorkspaceRuntimeMessage(
      terminalResponse(failedTerminalOutcome(requestId, "Missing command for terminal operation")),
    );
    return;
  }
  const runId = namedId === null ? `terminal-${crypto.randomUUID()}` : undefined;
  if (runId !== undefined) unnamedTerminalRuns.add(runId);
  let response: ToolCallResponse;
  try {
    response = await handleToolCallRequest(terminalRequest(payload, requestId, command, runId));
  } finally {
    if (runId !== undefined) unnamedTerminalRuns.delete(runId);
  }
  const result = isJsonObject(response.result) ? response.result : {};
  await sendWorkspaceRuntimeMessage(
    terminalResponse({
      requestId,
      success: response.success,
      stdout: typeof result.stdout === "string" ? result.stdout : "",
      stderr: typeof result.stderr === "string" ? result.stderr : "",
      exitCode: readNumber(result.exitCode) ?? (response.success ? 0 : 1),
      executionTime: readNumber(result.durationMs) ?? 0,
      command: typeof result.command === "string" ? result.command : undefined,
      error: response.error,
    }),
  );
}

export function onTerminalOperationRequest(payload: JsonObject): void {
  defer(() => {
    handleTerminalOperationRequest(payload).catch((error: unknown) => {
      const requestId = readText(payload.requestId) ?? UNNAMED_REQUEST_ID;
      void sendWorkspaceRuntimeMessage(terminalResponse(failedTerminalOutcome(requestId, errorMessage(error)))).catch(
        () => {},
      );
    });
  });
}

// ---------------------------------------------------------------------------------------------
// "execute_mobile_command" and the stream hooks that finish it

interface PendingMobileCommand {
  requestId: string;
  workspaceId: string;
  timer: ReturnType<typeof setTimeout>;
}

const pendingMobileCommands = new Map<string, PendingMobileCommand>();

interface MobileAnswer {
  workspaceId: string;
  requestId: string;
  success: boolean;
  result?: JsonObject;
  error?: string;
}

function sendMobileAnswer(answer: MobileAnswer): Promise<void> {
  const data = Object.fromEntries(Object.entries(answer).filter(([, value]) => value !== undefined));
  return sendWorkspaceRuntimeMessage({
    type: "command_execution_result",
    data: { ...data, timestamp: new Date().toISOString() },
  });
}

function takePending(id: string | null): PendingMobileCommand | undefined {
  if (id === null) return undefined;
  const pending = pendingMobileCommands.get(id);
  if (pending === undefined) return undefined;
  pendingMobileCommands.delete(id);
  clearTimeout(pending.timer);
  return pending;
}

function historyOf(messages: readonly ChatMessage[]): ConversationHistoryEntry[] {
  return messages
    .filter((m) => (m.role === "user" || m.role === "assistant") && m.content.trim() !== "")
    .map((m) => {
      const entry: ConversationHistoryEntry = { role: m.role, content: m.content };
      if (m.attachments !== undefined && m.attachments.length > 0) entry.images = m.attachments;
      return entry;
    });
}

function adoptMobileConversation(payload: JsonObject): string {
  const session = useSessionStore.getState();
  const conversationId = readText(payload.conversationId) ?? session.conversationId ?? crypto.randomUUID();
  if (session.conversationId === null) session.setConversationId(conversationId);
  return conversationId;
}

function registerPending(requestId: string, workspaceId: string): void {
  const timer = setTimeout(() => {
    if (takePending(requestId) === undefined) return;
    const error = `Desktop command timed out after ${MOBILE_COMMAND_TIMEOUT_MS}ms`;
    void sendMobileAnswer({ workspaceId, requestId, success: false, error }).catch(() => {});
  }, MOBILE_COMMAND_TIMEOUT_MS);
  pendingMobileCommands.set(requestId, { requestId, workspaceId, timer });
}

/** Runs a prompt typed on the user's phone as a chat turn of this desktop. */
export async function handleExecuteMobileCommand(payload: JsonObject): Promise<void> {
  const workspaceId = readText(payload.workspaceId);
  const command = readText(payload.command);
  const requestId = readText(payload.requestId);
  if (workspaceId === null || command === null || requestId === null) return;
  const workspace = useSessionStore.getState().workspace;
  if (workspaceId !== workspaceIdOf(workspace)) {
    const error = "Workspace mismatch: this desktop runtime does not own the requested workspace";
    await sendMobileAnswer({ workspaceId, requestId, success: false, error });
    return;
  }
  const conversationId = adoptMobileConversation(payload);
  const ts = Date.now();
  useSessionStore.getState().appendMessage({ id: requestId, role: "user", content: command, ts, origin: "mobile" });
  useTimelineStore.getState().appendUserText({ id: requestId, content: command, origin: "mobile" });
  registerPending(requestId, workspaceId);

  const session = useSessionStore.getState();
  const root = workspacePathOf(workspace);
  const message = buildChatStream({
    message: command,
    conversationId,
    targetSession: session.runtimeSessionId ?? undefined,
    workspaceId,
    workspaceRoot: root ?? undefined,
    history: historyOf(session.messages),
    mode: root !== null ? "agent" : "aiChat",
    requestId,
    messageId: requestId,
  });
  try {
    await sendWorkspaceRuntimeMessage(message);
  } catch (error) {
    takePending(requestId);
    await sendMobileAnswer({ workspaceId, requestId, success: false, error: errorMessage(error) });
  }
}

export function onExecuteMobileCommand(payload: JsonObject): void {
  defer(() => {
    handleExecuteMobileCommand(payload).catch((error: unknown) => {
      useConnectionStore.getState().setError(errorMessage(error));
    });
  });
}

const ANSWER_KEYS = ["fullResponse", "response", "answer", "message", "content", "text"];

/** Stream hook: a completed answer finishes the mobile command it belongs to. */
export function completeMobileCommand(payload: JsonObject): void {
  const pending = takePending(readText(payload.messageId) ?? readText(payload.requestId));
  if (pending === undefined) return;
  const text = ANSWER_KEYS.map((key) => readText(payload[key])).find((value) => value !== null) ?? "";
  const result: JsonObject = { message: text };
  const model = readText(payload.model);
  const totalTokens = readNumber(payload.totalTokens);
  const cost = readNumber(payload.cost);
  if (model !== null) result.model = model;
  if (totalTokens !== null) result.totalTokens = totalTokens;
  if (cost !== null) result.cost = cost;
  const { workspaceId, requestId } = pending;
  void sendMobileAnswer({ workspaceId, requestId, success: true, result }).catch(() => {});
}

/** Stream hook: a failed answer fails the mobile command it belongs to. */
export function failMobileCommand(payload: JsonObject): void {
  const pending = takePending(readText(payload.messageId) ?? readText(payload.requestId));
  if (pending === undefined) return;
  const error = readText(payload.message) ?? readText(payload.error) ?? "Mobile command failed on desktop";
  const { workspaceId, requestId } = pending;
  void sendMobileAnswer({ workspaceId, requestId, success: false, error }).catch(() => {});
}
