// The gateway's "git.status" request: the status is computed through the tool executor as a
// pre-approved "git_status" call (which also updates the git store) and answered with exactly one
// "git.status.result", also when the handling fails.
import { errorMessage } from "../app/error-text";
import { isJsonObject, readText, type JsonObject } from "../gateway/gateway-message";
import { sendWorkspaceRuntimeMessage } from "../gateway/gateway-send";
import { handleToolCallRequest, type ToolCallRequest } from "../tool-executor";

export interface GitStatusChange {
  path: string;
  status: string;
}

/** One entry per non-empty porcelain line: the path after the two columns, and the columns. */
export function parseGitStatusChanges(rawStatus: string): GitStatusChange[] {
  const changes: GitStatusChange[] = [];
  for (const untrimmed of rawStatus.split("\n")) {
    const line = untrimmed.trimEnd();
    if (line === "") continue;
    const path = line.slice(3).trim();
    const status = line.slice(0, 2).trim();
    changes.push({ path: path === "" ? line : path, status: status === "" ? "??" : status });
  }
  return changes;
}

/** The failure answer for a request whose handling threw. */
export function gitStatusFailure(payload: JsonObject, error: unknown): JsonObject {
  const requestId = readText(payload.requestId) ?? "unknown";
  return { type: "git.status.result", data: { requestId, success: false, error: errorMessage(error) } };
}

export async function handleGitStatusRequest(payload: JsonObject): Promise<void> {
  let answer: JsonObject;
  try {
    const request: ToolCallRequest = {
      type: "tool_call_request",
      tool: "git_status",
      args: {},
      requestId: readText(payload.requestId) ?? crypto.randomUUID(),
      preApproved: true,
    };
    const conversationId = readText(payload.conversationId);
    const targetSession = readText(payload.targetSession);
    if (conversationId !== null) request.conversationId = conversationId;
    if (targetSession !== null) request.targetSession = targetSession;

    const response = await handleToolCallRequest(request);
    const result = isJsonObject(response.result) ? response.result : {};
    const rawStatus = typeof result.status === "string" ? result.status : "";
    const data: JsonObject = { requestId: request.requestId, success: response.success };
    if (typeof result.branch === "string") data.branch = result.branch;
    data.changes = parseGitStatusChanges(rawStatus);
    data.rawStatus = rawStatus;
    if (response.error !== undefined) data.error = response.error;
    answer = { type: "git.status.result", data };
  } catch (error) {
    answer = gitStatusFailure(payload, error);
  }
  try {
    await sendWorkspaceRuntimeMessage(answer);
  } catch (error) {
    // The answer could not be sent; the failure answer is tried once, and a second send failure
    // reaches the caller.
    await sendWorkspaceRuntimeMessage(gitStatusFailure(payload, error));
  }
}
