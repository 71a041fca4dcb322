// Learns the workspace's git status and diff by running the native git tools, and keeps the git
// store in step with the git tools the agent runs through the tool executor.
import { useGitStore } from "../stores/git-store";
import { execTool, type ToolExecResult } from "../types/native-ipc";
import { isJsonObject, readNumber, readText, type JsonObject } from "./gateway/gateway-message";
import { isCurrentWorkspacePath } from "./workspace/current-workspace";

export const NOT_A_GIT_REPOSITORY =
  "Selected workspace is not a Git repository. Open a folder inside a Git repo or initialize this folder with git init.";

const MAX_ERROR_CHARS = 600;
const NOT_A_REPOSITORY_MARKS = ["not a git repository", "use --no-index to compare two paths outside a working tree"];

/** One sentence for "not a repository" failures; other texts trimmed and cut at 600 characters. */
export function normalizeGitError(text: string): string {
  const trimmed = text.trim();
  const lower = trimmed.toLowerCase();
  if (NOT_A_REPOSITORY_MARKS.some((mark) => lower.includes(mark))) return NOT_A_GIT_REPOSITORY;
  if (trimmed.length > MAX_ERROR_CHARS) return `${trimmed.slice(0, MAX_ERROR_CHARS).trimEnd()}...`;
  return trimmed;
}

const requestId = (prefix: string) => `${prefix}-${Date.now().toString(36)}`;

/** The tool's answer, or null when the workspace changed while it ran (a failure included). */
async function stillCurrent(workspacePath: string, run: Promise<ToolExecResult>): Promise<ToolExecResult | null> {
  try {
    const answer = await run;
    return isCurrentWorkspacePath(workspacePath) ? answer : null;
  } catch (error) {
    if (isCurrentWorkspacePath(workspacePath)) throw error;
    return null;
  }
}

function statusInput(result: JsonObject) {
  return {
    rawStatus: typeof result.status === "string" ? result.status : "",
    branch: readText(result.branch),
    upstream: readText(result.upstream),
    ahead: readNumber(result.ahead),
    behind: readNumber(result.behind),
  };
}

/**
 * Fills the git store's status; rejects with the normalised failure and leaves the store as it was.
 * An answer, or a failure, that comes after the workspace changed is dropped: the call resolves and
 * changes nothing.
 */
export async function refreshGitStatus(workspacePath: string): Promise<void> {
  const answer = await stillCurrent(
    workspacePath,
    execTool(workspacePath, "git_status", {}, requestId("desktop-git-status")),
  );
  if (answer === null) return;
  if (!answer.success) throw new Error(normalizeGitError(answer.error ?? "git_status failed"));
  const result = isJsonObject(answer.result) ? answer.result : {};
  if (result.isGitRepository === false) {
    throw new Error(normalizeGitError(typeof result.message === "string" ? result.message : NOT_A_GIT_REPOSITORY));
  }
  useGitStore.getState().updateStatus(statusInput(result));
}

/** Fills the git store's diff of the work tree, or of the staged changes; a late answer as above. */
export async function refreshGitDiff(workspacePath: string, staged = false): Promise<void> {
  const id = requestId(staged ? "desktop-git-diff-staged" : "desktop-git-diff");
  const answer = await stillCurrent(
    workspacePath,
    execTool(workspacePath, "git_diff", staged ? { staged: true } : {}, id),
  );
  if (answer === null) return;
  if (!answer.success) throw new Error(normalizeGitError(answer.error ?? "git_diff failed"));
  const result = isJsonObject(answer.result) ? answer.result : {};
  useGitStore.getState().updateDiff(typeof result.diff === "string" ? result.diff : "", staged);
}

const OPERATION_TOOLS = ["git_add", "git_commit", "git_pull", "git_push"];

/**
 * Records what an executed git tool learned: the status, the diff, or the outcome of a changing
 * operation. Other tools, failed status or diff runs, and a run in a workspace that is no longer
 * the open one, change nothing.
 */
export function updateGitStateFromResponse(
  request: { tool: string; args: JsonObject },
  response: { success: boolean; result?: unknown; error?: string },
  workspacePath: string,
): void {
  const { tool } = request;
  if (!tool.startsWith("git_") || !isCurrentWorkspacePath(workspacePath)) return;
  const result = isJsonObject(response.result) ? response.result : {};
  const git = useGitStore.getState();
  if (tool === "git_status") {
    if (!response.success) return;
    if (result.isGitRepository === false) {
      const summary = readText(result.message) ?? NOT_A_GIT_REPOSITORY;
      git.recordOperation({ tool, status: "failed", summary });
    } else {
      git.updateStatus(statusInput(result));
    }
  } else if (tool === "git_diff") {
    if (response.success) git.updateDiff(typeof result.diff === "string" ? result.diff : "", !!request.args.staged);
  } else if (OPERATION_TOOLS.includes(tool)) {
    const summary =
      readText(response.error) ??
      readText(result.summary) ??
      readText(result.stdout) ??
      readText(result.stderr) ??
      tool;
    git.recordOperation({ tool, status: response.success ? "completed" : "failed", summary });
  }
}
