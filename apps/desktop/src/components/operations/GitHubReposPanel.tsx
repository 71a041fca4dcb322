import { useRef, useState } from "react";

import {
  connectGitHubAccount,
  fetchAvailableGitHubRepos,
  fetchGitHubConnectionStatus,
  type GitHubConnectionStatus,
  type GitHubRepoSummary,
} from "../../lib/github-repos";
import { toErrorMessage, type HealthSummary } from "../../lib/operations/git-health";
import { switchWorkspace } from "../../lib/workspace/switch-workspace";
import { workspaceCloneGitRepo } from "../../types/native-ipc";
import { BUTTON, Dot } from "./CockpitParts";

const MAX_REPOS = 8;

export interface GitHubReposState {
  status: GitHubConnectionStatus | null;
  repos: GitHubRepoSummary[];
  loading: boolean;
  error: string | null;
  cloningRepoId: string | null;
  load: () => Promise<void>;
  connect: () => Promise<void>;
  clone: (repo: GitHubRepoSummary) => Promise<void>;
}

/**
 * The repository list of the user's GitHub account on the gateway. Nothing loads until the user
 * asks; one load and one clone run at a time.
 */
export function useGitHubRepos(): GitHubReposState {
  const [status, setStatus] = useState<GitHubConnectionStatus | null>(null);
  const [repos, setRepos] = useState<GitHubRepoSummary[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [cloningRepoId, setCloningRepoId] = useState<string | null>(null);
  const loadingNow = useRef(false);
  const cloningNow = useRef(false);

  const load = async () => {
    if (loadingNow.current) return;
    loadingNow.current = true;
    setLoading(true);
    setError(null);
    try {
      const next = await fetchGitHubConnectionStatus();
      setStatus(next);
      if (!next.connected) setRepos([]);
      else setRepos(await fetchAvailableGitHubRepos());
    } catch (failure) {
      setError(toErrorMessage(failure, "Could not load GitHub repositories"));
    } finally {
      loadingNow.current = false;
      setLoading(false);
    }
  };

  const connect = async () => {
    if (loadingNow.current) return;
    loadingNow.current = true;
    setLoading(true);
    setError(null);
    try {
      await connectGitHubAccount();
      const next = await fetchGitHubConnectionStatus();
      setStatus(next);
      if (next.connected) setRepos(await fetchAvailableGitHubRepos());
    } catch (failure) {
      setError(toErrorMessage(failure, "Could not start GitHub connect flow"));
    } finally {
      loadingNow.current = false;
      setLoading(false);
    }
  };

  const clone = async (repo: GitHubRepoSummary) => {
    if (cloningNow.current) return;
    cloningNow.current = true;
    setCloningRepoId(repo.id);
    setError(null);
    try {
      const folder = await workspaceCloneGitRepo({ cloneUrl: repo.cloneUrl, name: repo.name });
      if (folder) switchWorkspace({ path: folder.path, name: folder.name });
    } catch (failure) {
      setError(toErrorMessage(failure, `Could not clone ${repo.fullName}`));
    } finally {
      cloningNow.current = false;
      setCloningRepoId(null);
    }
  };

  return { status, repos, loading, error, cloningRepoId, load, connect, clone };
}

function repoLine(repo: GitHubRepoSummary): string {
  const language = repo.language ? ` · ${repo.language}` : "";
  return `${repo.isPrivate ? "Private" : "Public"} · ${repo.defaultBranch}${language}`;
}

/** The account's repositories with load, connect and clone, inside the git runner. */
export function GitHubReposPanel({ state, mcpHealth }: { state: GitHubReposState; mcpHealth: HealthSummary }) {
  const { status, repos, loading, error, cloningRepoId } = state;
  const busy = loading || cloningRepoId !== null;
  const hidden = repos.length - MAX_REPOS;
  return (
    <div role="group" aria-label="GitHub repos" className="flex flex-col gap-2 rounded border border-neutral-800 p-2">
      <div className="flex items-start justify-between gap-2">
        <div>
          <h4 className="text-xs font-medium text-neutral-200">GitHub repos</h4>
          <p className="text-xs text-neutral-500">
            {status?.connected
              ? `Gateway API connected as ${status.login || "GitHub user"}`
              : "Repository loading uses Gateway OAuth, not local git"}
          </p>
        </div>
        <div className="flex gap-1">
          <button type="button" className={BUTTON} disabled={busy} onClick={() => void state.load()}>
            {loading ? "Loading..." : "Load"}
          </button>
          <button type="button" className={BUTTON} disabled={busy} onClick={() => void state.connect()}>
            Connect
          </button>
        </div>
      </div>
      {error && (
        <p role="alert" className="rounded border border-red-500/40 bg-red-500/10 p-2 text-xs text-red-300">
          {error}
        </p>
      )}
      <div className="flex items-start gap-2 rounded border border-neutral-800 px-2 py-1 text-xs">
        <Dot tone={mcpHealth.tone} />
        <span className="text-neutral-300">GitHub MCP</span>
        <span className="text-neutral-500">{mcpHealth.detail}</span>
      </div>
      {repos.length === 0 ? (
        <p className="text-xs text-neutral-500">
          {status?.connected
            ? "No repositories were returned for this GitHub account."
            : "Connect GitHub to load remote repositories. Local git folders are detected separately above."}
        </p>
      ) : (
        <ul aria-label="Repositories" className="flex flex-col gap-1">
          {repos.slice(0, MAX_REPOS).map((repo) => (
            <li key={repo.id} className="flex items-center gap-2 text-xs">
              <div className="min-w-0 flex-1">
                <div className="truncate font-mono">{repo.fullName}</div>
                <div className="text-neutral-500">{repoLine(repo)}</div>
              </div>
              <button
                type="button"
                className={BUTTON}
                disabled={cloningRepoId !== null || !repo.cloneUrl}
                onClick={() => void state.clone(repo)}
              >
                {cloningRepoId === repo.id ? "Cloning..." : "Clone"}
              </button>
            </li>
          ))}
        </ul>
      )}
      {hidden > 0 && (
        <p className="text-xs text-neutral-500">{`${hidden} more repos hidden from this compact list.`}</p>
      )}
    </div>
  );
}
