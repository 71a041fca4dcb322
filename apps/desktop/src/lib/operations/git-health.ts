// The three health tiles of the git runner: the workspace's local git, the user's GitHub account
// on the gateway, and the GitHub MCP server. Each rule table is read top to bottom; the first
// matching row wins.
import type { GitStatusSummary } from "../../stores/git-store";
import type { McpServerEntry } from "../../stores/mcp-manager-store";
import type { GitHubConnectionStatus } from "../github-repos";

export type HealthTone = "ready" | "wait" | "idle" | "error";

export interface HealthSummary {
  title: string;
  status: string;
  detail: string;
  tone: HealthTone;
}

const NOT_A_REPOSITORY_MARKS = [
  "selected workspace is not a git repository",
  "not a git repository",
  "outside a working tree",
];

/** True for a git failure that means the folder is not inside a git repository. */
export function isNonGitWorkspaceError(error: string | null | undefined): boolean {
  if (!error) return false;
  const lower = error.toLowerCase();
  return NOT_A_REPOSITORY_MARKS.some((mark) => lower.includes(mark));
}

/** An error object's non-empty message, else a non-empty string itself, else the fallback. */
export function toErrorMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message !== "") return error.message;
  if (typeof error === "string" && error !== "") return error;
  return fallback;
}

export function resolveLocalGitHealth(
  workspacePath: string | null,
  status: GitStatusSummary | null,
  error: string | null,
): HealthSummary {
  const title = "Local workspace Git";
  if (!workspacePath) {
    return { title, status: "No workspace", detail: "Open a local folder before running git tools.", tone: "idle" };
  }
  if (error && isNonGitWorkspaceError(error)) {
    return {
      title,
      status: "Not a repo",
      detail: "This is a local folder issue, separate from GitHub account and MCP.",
      tone: "wait",
    };
  }
  if (error) return { title, status: "Needs attention", detail: error, tone: "error" };
  if (status) {
    const changes = status.staged + status.unstaged + status.untracked + status.conflicted;
    return {
      title,
      status: status.branch || "Detached HEAD",
      detail: changes > 0 ? `${changes} local changes detected.` : "Working tree is clean.",
      tone: status.conflicted > 0 ? "error" : "ready",
    };
  }
  return {
    title,
    status: "Unchecked",
    detail: "Refresh status to detect repository state for this folder.",
    tone: "idle",
  };
}

export function resolveGitHubAccountHealth(
  connection: GitHubConnectionStatus | null,
  error: string | null,
  loading: boolean,
): HealthSummary {
  const title = "GitHub account";
  if (loading) {
    return { title, status: "Checking", detail: "Loading OAuth connection and repository access.", tone: "wait" };
  }
  if (error) return { title, status: "Needs attention", detail: error, tone: "error" };
  if (connection?.connected) {
    const repoCount = connection.repoCount as unknown;
    return {
      title,
      status: connection.login || "Connected",
      detail:
        typeof repoCount === "number"
          ? `${repoCount} repositories available through Gateway.`
          : "Repository API access is available through Gateway.",
      tone: "ready",
    };
  }
  if (connection) {
    return {
      title,
      status: "Not connected",
      detail: "Connect GitHub to load repos and start GitHub MCP.",
      tone: "wait",
    };
  }
  return { title, status: "Unchecked", detail: "Load repos or connect GitHub to verify OAuth state.", tone: "idle" };
}

/** MCP counts as enabled when the desktop's client features turn on "mcp" or "workspace_mcp". */
export function isMcpEnabled(clientFeatures: Record<string, boolean>): boolean {
  return clientFeatures.mcp === true || clientFeatures.workspace_mcp === true;
}

export function resolveGitHubMcpHealth(
  mcpEnabled: boolean,
  server: McpServerEntry | null | undefined,
  mcpError: string | null,
): HealthSummary {
  const title = "GitHub MCP";
  if (!mcpEnabled) {
    return {
      title,
      status: "Unavailable",
      detail: "This Desktop session has not negotiated workspace_mcp.",
      tone: "idle",
    };
  }
  if (server?.status === "running") {
    return {
      title,
      status: "Running",
      detail: "Official GitHub MCP server is available to the Desktop runtime.",
      tone: "ready",
    };
  }
  if (server?.status === "starting") {
    return { title, status: "Starting", detail: "Runtime is launching the official GitHub MCP server.", tone: "wait" };
  }
  if (server?.status === "failed") {
    return {
      title,
      status: "Failed",
      detail: server.lastFailureReason || mcpError || "GitHub MCP could not start.",
      tone: "error",
    };
  }
  if (server) {
    return {
      title,
      status: "Installed",
      detail: "Start the server when repository tools need GitHub API access.",
      tone: "wait",
    };
  }
  return {
    title,
    status: "Not installed",
    detail: "Install GitHub from MCP servers after connecting GitHub.",
    tone: mcpError ? "error" : "idle",
  };
}
