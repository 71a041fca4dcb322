import {
  isMcpEnabled,
  isNonGitWorkspaceError,
  resolveGitHubAccountHealth,
  resolveGitHubMcpHealth,
  resolveLocalGitHealth,
  type HealthSummary,
} from "../../lib/operations/git-health";
import { useCapabilityStore } from "../../stores/capability-store";
import { useGitStore, type GitStatusSummary } from "../../stores/git-store";
import { useMcpManagerStore } from "../../stores/mcp-manager-store";
import { BUTTON, Counter, Dot, EmptyState, GitErrorBox } from "./CockpitParts";
import { GitHubReposPanel, useGitHubRepos } from "./GitHubReposPanel";

export type GitRefreshKind = "status" | "diff";

function HealthTile({ health }: { health: HealthSummary }) {
  return (
    <div
      role="group"
      aria-label={health.title}
      data-tone={health.tone}
      className="flex flex-col gap-1 rounded-md border border-neutral-800 px-3 py-2"
    >
      <span className="text-xs text-neutral-400">{health.title}</span>
      <span className="flex items-center gap-2 text-sm text-neutral-100">
        <Dot tone={health.tone} />
        {health.status}
      </span>
      <span className="line-clamp-2 text-xs text-neutral-500">{health.detail}</span>
    </div>
  );
}

function StatusDetails({ status }: { status: GitStatusSummary }) {
  const diff = useGitStore((s) => s.diff);
  const operation = useGitStore((s) => s.lastOperation);
  const drift = [
    status.ahead ? `${status.ahead} ahead` : null,
    status.behind ? `${status.behind} behind` : null,
  ].filter((part): part is string => part !== null);
  return (
    <div className="flex flex-col gap-2">
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-4">
        <Counter label="Staged" value={status.staged} tone={status.staged > 0 ? "wait" : "idle"} />
        <Counter label="Unstaged" value={status.unstaged} tone={status.unstaged > 0 ? "wait" : "idle"} />
        <Counter label="Untracked" value={status.untracked} tone={status.untracked > 0 ? "wait" : "idle"} />
        <Counter label="Conflicts" value={status.conflicted} tone={status.conflicted > 0 ? "error" : "ready"} />
      </div>
      <p aria-label="Branch" className="text-xs">
        <span className="font-mono">{status.branch || "detached HEAD"}</span>
        {status.upstream && <span className="text-neutral-400">{` → ${status.upstream}`}</span>}
        {drift.length > 0 && <span className="text-amber-400">{` ${drift.join(" / ")}`}</span>}
      </p>
      {diff && (
        <p className="text-xs text-neutral-400">
          {`Last diff: ${diff.filesChanged} files, +${diff.additions}/-${diff.deletions}${diff.staged ? " staged" : ""}`}
        </p>
      )}
      {operation && (
        <p className={`text-xs ${operation.status === "completed" ? "text-emerald-400" : "text-red-400"}`}>
          {`${operation.tool}: ${operation.summary}`}
        </p>
      )}
    </div>
  );
}

/** The workspace's git state, its three health tiles, the refresh buttons and the repository list. */
export function GitRunnerPanel({
  workspacePath,
  refreshing,
  gitError,
  onRefresh,
}: {
  workspacePath: string | null;
  refreshing: GitRefreshKind | null;
  gitError: string | null;
  onRefresh: (kind: GitRefreshKind) => void;
}) {
  const status = useGitStore((s) => s.status);
  const clientFeatures = useCapabilityStore((s) => s.features.client);
  const githubServer = useMcpManagerStore((s) => s.servers.find((server) => server.id === "github") ?? null);
  const mcpError = useMcpManagerStore((s) => s.error);
  const github = useGitHubRepos();
  const mcpHealth = resolveGitHubMcpHealth(isMcpEnabled(clientFeatures), githubServer, mcpError);
  const tiles = [
    resolveLocalGitHealth(workspacePath, status, gitError),
    resolveGitHubAccountHealth(github.status, github.error, github.loading),
    mcpHealth,
  ];
  const notARepo = isNonGitWorkspaceError(gitError);
  const disabled = !workspacePath || refreshing !== null;

  return (
    <div className="flex flex-col gap-3">
      <div className="grid gap-2 sm:grid-cols-3">
        {tiles.map((health) => (
          <HealthTile key={health.title} health={health} />
        ))}
      </div>
      <div className="flex gap-1">
        <button type="button" className={BUTTON} disabled={disabled} onClick={() => onRefresh("status")}>
          {refreshing === "status" ? "Refreshing..." : "Refresh status"}
        </button>
        <button type="button" className={BUTTON} disabled={disabled} onClick={() => onRefresh("diff")}>
          {refreshing === "diff" ? "Refreshing..." : "Refresh diff"}
        </button>
      </div>
      {gitError && <GitErrorBox error={gitError} notARepo={notARepo} />}
      {status ? (
        <StatusDetails status={status} />
      ) : notARepo ? (
        <EmptyState
          title="Open a Git repository workspace"
          detail="Local git tools read the selected folder only; GitHub account and GitHub MCP status are separate checks."
        />
      ) : (
        <EmptyState
          title="No git status yet"
          detail="Refresh status to populate branch, dirty tree, and remote state from the Desktop runner."
        />
      )}
      <GitHubReposPanel state={github} mcpHealth={mcpHealth} />
    </div>
  );
}
