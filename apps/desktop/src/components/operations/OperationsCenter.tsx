import { useEffect, useRef, useState } from "react";

import { useRuntimeActions } from "../../hooks/use-runtime-actions";
import { GATEWAY_HTTP } from "../../lib/config";
import { refreshGitDiff, refreshGitStatus } from "../../lib/git-runner";
import { ACTIVE_AGENT_STATUSES, cancelRunningRuns, runtimePill } from "../../lib/operations/cockpit";
import { toErrorMessage } from "../../lib/operations/git-health";
import { workspaceIdOf } from "../../lib/workspace/workspace-id";
import { workspacePathOf } from "../../lib/workspace-identity";
import { useAgentStore } from "../../stores/agent-store";
import { useApprovalStore } from "../../stores/approval-store";
import { useCheckpointStore } from "../../stores/checkpoint-store";
import { useCommandStore } from "../../stores/command-store";
import { useConnectionStore } from "../../stores/connection-store";
import { useGitStore } from "../../stores/git-store";
import { useLibraryStore } from "../../stores/library-store";
import { usePreviewStore } from "../../stores/preview-store";
import { useSessionStore } from "../../stores/session-store";
import { useTodoStore } from "../../stores/todo-store";
import { useUIStore } from "../../stores/ui-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { RecentActivity } from "../activity/RecentActivity";
import { AgentPanel } from "../agent/AgentPanel";
import { ApprovalCard } from "../approvals/ApprovalCard";
import { SurfaceReadinessPanel } from "../capability/SurfaceReadinessPanel";
import { CheckpointList } from "../checkpoint/CheckpointList";
import { ContextPicker } from "../context/ContextPicker";
import { ApprovalHistoryPanel } from "./ApprovalHistoryPanel";
import { BrowserAutomationPanel } from "./BrowserAutomationPanel";
import { ChangeReviewPanel } from "./ChangeReviewPanel";
import { BUTTON, Counter, Dot, Panel } from "./CockpitParts";
import { CommandRunRow } from "./CommandRunRow";
import { GitRunnerPanel, type GitRefreshKind } from "./GitRunnerPanel";
import { McpManagerPanel } from "./McpManagerPanel";
import { PreviewRuntimePanel } from "./PreviewRuntimePanel";

const MAX_SHOWN_RUNS = 5;

const DESCRIPTION = [
  "Background agents, approvals, checkpoints, terminal output, change review, and preview runtimes —",
  "everything you spawn or monitor for this Desktop session lives here.",
].join(" ");
const SKILLS_NOTE = [
  "Skills are a Desktop-visible agent surface today. Plugin marketplace and recurring automations remain",
  "roadmap items until native runner contracts are complete.",
].join(" ");
const RUNTIME_SURFACES_NOTE = [
  "Browser automation is active through the Desktop `workspace_browser` runtime. MCP and inline edit remain",
  "capability-gated until their native Desktop runners are ready.",
].join(" ");

function jumpTo(anchor: string): () => void {
  return () => document.getElementById(anchor)?.scrollIntoView({ behavior: "smooth", block: "start" });
}

/**
 * The git refresh state of the view: one refresh at a time, its failure kept as the git error,
 * and one automatic status refresh per workspace path while the git store has no status.
 */
function useGitRefresh(workspacePath: string | null) {
  const [refreshing, setRefreshing] = useState<GitRefreshKind | null>(null);
  const [gitError, setGitError] = useState<string | null>(null);
  const running = useRef(false);
  const autoRefreshedPath = useRef<string | null>(null);
  const hasStatus = useGitStore((s) => s.status !== null);

  const runGitRefresh = async (kind: GitRefreshKind) => {
    if (!workspacePath || running.current) return;
    running.current = true;
    setRefreshing(kind);
    setGitError(null);
    try {
      await (kind === "status" ? refreshGitStatus(workspacePath) : refreshGitDiff(workspacePath));
    } catch (failure) {
      setGitError(toErrorMessage(failure, `git_${kind} failed`));
    } finally {
      running.current = false;
      setRefreshing(null);
    }
  };

  useEffect(() => {
    if (!workspacePath || hasStatus || running.current || autoRefreshedPath.current === workspacePath) return;
    autoRefreshedPath.current = workspacePath;
    void runGitRefresh("status");
  });

  return { refreshing, gitError, runGitRefresh };
}

function Header() {
  const status = useConnectionStore((s) => s.status);
  const runtimeState = useConnectionStore((s) => s.runtimeState);
  const runtimeSessionId = useSessionStore((s) => s.runtimeSessionId);
  const pill = runtimePill(status, runtimeState, runtimeSessionId, GATEWAY_HTTP);
  return (
    <header className="kv-frame-badges-clear flex flex-wrap items-start justify-between gap-4">
      <div className="max-w-2xl">
        <div className="kv-section-label text-xs">Agents</div>
        <h1 className="text-xl font-semibold text-neutral-100">Agent cockpit</h1>
        <p className="text-sm text-neutral-400">{DESCRIPTION}</p>
      </div>
      <span
        title={pill.tooltip}
        data-tone={pill.tone}
        className="flex items-center gap-2 rounded-full border border-neutral-700 px-3 py-1 text-xs text-neutral-200"
      >
        <Dot tone={pill.tone} />
        {pill.label}
      </span>
    </header>
  );
}

function RuntimeErrorBanner({ gitError }: { gitError: string | null }) {
  const lastError = useConnectionStore((s) => s.lastError);
  if (!lastError || lastError === gitError) return null;
  return (
    <div
      role="alert"
      className="flex items-start justify-between gap-2 rounded-md border border-red-500/40 bg-red-500/10 p-3 text-sm text-red-200"
    >
      <span>{lastError}</span>
      <button type="button" className={BUTTON} onClick={() => useConnectionStore.getState().setError(null)}>
        Dismiss
      </button>
    </div>
  );
}

function OperationSummary({ pendingApprovals, activeAgents }: { pendingApprovals: number; activeAgents: number }) {
  const runningCommands = useCommandStore((s) => s.runs.filter((run) => run.status === "running").length);
  const checkpoints = useCheckpointStore((s) => s.checkpoints.length);
  const tunnels = usePreviewStore((s) => s.tunnels.length);
  return (
    <Panel title="Operation summary" meta="Live counters">
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-3 lg:grid-cols-5">
        <Counter
          label="Pending approvals"
          value={pendingApprovals}
          tone={pendingApprovals > 0 ? "wait" : "ready"}
          onJump={jumpTo("cockpit-approvals")}
        />
        <Counter
          label="Active agents"
          value={activeAgents}
          tone={activeAgents > 0 ? "wait" : "idle"}
          onJump={jumpTo("cockpit-agents")}
        />
        <Counter
          label="Running commands"
          value={runningCommands}
          tone={runningCommands > 0 ? "wait" : "idle"}
          onJump={jumpTo("cockpit-commands")}
        />
        <Counter
          label="Checkpoints"
          value={checkpoints}
          tone={checkpoints > 0 ? "ready" : "idle"}
          onJump={jumpTo("cockpit-checkpoints")}
        />
        <Counter
          label="Preview tunnels"
          value={tunnels}
          tone={tunnels > 0 ? "ready" : "idle"}
          onJump={jumpTo("cockpit-preview")}
        />
      </div>
    </Panel>
  );
}

function WorkspaceOwnership() {
  const workspace = useSessionStore((s) => s.workspace);
  return (
    <Panel title="Workspace ownership" meta="Desktop scoped">
      <div className="flex flex-col gap-1 text-xs">
        <span className="text-sm text-neutral-100">{workspace?.name || "No workspace open"}</span>
        <span className="text-neutral-400">
          {workspacePathOf(workspace) ?? "Open a workspace to enable local tools."}
        </span>
        <code className="rounded border border-neutral-800 bg-black/30 px-2 py-1 font-mono">
          {workspaceIdOf(workspace) ?? "desktop:<workspace-path>"}
        </code>
      </div>
    </Panel>
  );
}

function ContextPickerPanel() {
  const workspacePath = useSessionStore((s) => workspacePathOf(s.workspace));
  const entries = useWorkspaceStore((s) => s.files);
  const indexing = useWorkspaceStore((s) => s.loading);
  const error = useWorkspaceStore((s) => s.error);
  const todos = useTodoStore((s) => s.items);
  return (
    <ContextPicker
      entries={entries}
      todos={todos}
      workspaceOpen={workspacePath !== null}
      indexing={indexing}
      error={error}
      onIndexFiles={() => {
        if (workspacePath) void useWorkspaceStore.getState().refresh(workspacePath, { maxDepth: 8 });
      }}
    />
  );
}

function SkillsPanel() {
  const installed = useLibraryStore((s) => Object.keys(s.installedByEntryId).length);
  const local = useLibraryStore((s) => s.localSkills.length);
  const updates = useLibraryStore((s) => Object.keys(s.skillUpdatesByUserSkillId).length);
  return (
    <Panel title="Skills" meta="Desktop library">
      <div className="grid grid-cols-3 gap-2">
        <Counter label="Installed skills" value={installed} tone={installed > 0 ? "ready" : "idle"} />
        <Counter label="Local skills" value={local} tone={local > 0 ? "ready" : "idle"} />
        <Counter label="Skill updates" value={updates} tone={updates > 0 ? "wait" : "idle"} />
      </div>
      <div>
        <button type="button" className={BUTTON} onClick={() => useUIStore.getState().setMainView("library")}>
          Open library
        </button>
      </div>
      <p className="text-xs text-neutral-500">{SKILLS_NOTE}</p>
    </Panel>
  );
}

function CommandLifecyclePanel() {
  const runs = useCommandStore((s) => s.runs);
  const [cancellingAll, setCancellingAll] = useState(false);
  const cancelling = useRef(false);
  const running = runs.filter((run) => run.status === "running").length;

  const cancelAll = async () => {
    if (cancelling.current) return;
    cancelling.current = true;
    setCancellingAll(true);
    try {
      await cancelRunningRuns(useCommandStore.getState().runs);
    } finally {
      cancelling.current = false;
      setCancellingAll(false);
    }
  };

  return (
    <Panel title="Command lifecycle" meta={`${running} running`} id="cockpit-commands">
      {running > 0 && (
        <div>
          <button type="button" className={BUTTON} disabled={cancellingAll} onClick={() => void cancelAll()}>
            {cancellingAll ? "Cancelling…" : `Cancel all (${running})`}
          </button>
        </div>
      )}
      {runs.length > 0 && (
        <ul aria-label="Command runs" className="flex flex-col gap-2">
          {runs.slice(0, MAX_SHOWN_RUNS).map((run) => (
            <CommandRunRow key={run.requestId} run={run} />
          ))}
        </ul>
      )}
    </Panel>
  );
}

function ApprovalsPanel({ pending, resolved }: { pending: number; resolved: number }) {
  return (
    <Panel title="Approvals" meta={`${pending} pending`} id="cockpit-approvals">
      {pending > 0 ? (
        <ApprovalCard />
      ) : (
        <p className="text-xs text-neutral-500">{`No pending approvals · ${resolved} resolved`}</p>
      )}
    </Panel>
  );
}

function RuntimeSurfaces() {
  return (
    <details className="rounded-md border border-neutral-800 p-3 text-sm">
      <summary className="cursor-pointer">
        <span className="font-medium">Runtime surfaces</span>
        <span className="ml-2 text-xs text-neutral-500">Browser automation · MCP servers · Inline edit</span>
      </summary>
      <div className="mt-3 flex flex-col gap-3">
        <p className="text-xs text-neutral-500">{RUNTIME_SURFACES_NOTE}</p>
        <BrowserAutomationPanel />
        <Panel title="MCP servers" meta="Capability gated">
          <McpManagerPanel />
        </Panel>
      </div>
    </details>
  );
}

/** The "Agent cockpit": one scrolling page with the live state of the desktop session. */
export function OperationsCenter() {
  const workspacePath = useSessionStore((s) => workspacePathOf(s.workspace));
  const conversationId = useSessionStore((s) => s.conversationId);
  const { refreshing, gitError, runGitRefresh } = useGitRefresh(workspacePath);
  const gitStatusKnown = useGitStore((s) => s.status !== null);
  const diff = useGitStore((s) => s.diff);
  const pendingApprovals = useApprovalStore((s) => s.pending.filter((a) => a.conversationId === conversationId).length);
  const resolvedApprovals = useApprovalStore(
    (s) => s.resolved.filter((a) => a.conversationId === conversationId).length,
  );
  const activeAgents = useAgentStore(
    (s) =>
      s.agents.filter((a) => a.conversationId === conversationId && ACTIVE_AGENT_STATUSES.includes(a.status)).length,
  );
  const runtimeActions = useRuntimeActions();

  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto flex max-w-7xl flex-col gap-4 p-6">
        <Header />
        <RuntimeErrorBanner gitError={gitError} />
        <OperationSummary pendingApprovals={pendingApprovals} activeAgents={activeAgents} />
        <div className="grid gap-4 xl:grid-cols-[minmax(0,1.15fr)_minmax(320px,0.85fr)]">
          <div className="flex min-w-0 flex-col gap-4">
            <RecentActivity />
            <WorkspaceOwnership />
            <Panel title="Surface readiness" meta="Capability groups">
              <SurfaceReadinessPanel />
            </Panel>
            <ContextPickerPanel />
            <ApprovalsPanel pending={pendingApprovals} resolved={resolvedApprovals} />
            <ApprovalHistoryPanel />
          </div>
          <div className="flex min-w-0 flex-col gap-4">
            <SkillsPanel />
            <CommandLifecyclePanel />
            <Panel title="Git runner" meta={gitStatusKnown ? "Workspace repo" : "Awaiting git_status"}>
              <GitRunnerPanel
                workspacePath={workspacePath}
                refreshing={refreshing}
                gitError={gitError}
                onRefresh={(kind) => void runGitRefresh(kind)}
              />
            </Panel>
            <Panel title="Change review" meta={diff ? `${diff.filesChanged} files` : "Awaiting diff"}>
              <ChangeReviewPanel
                diff={diff}
                workspacePath={workspacePath}
                refreshing={refreshing}
                gitError={gitError}
                onRefreshDiff={() => void runGitRefresh("diff")}
              />
            </Panel>
            <PreviewRuntimePanel />
            <div id="cockpit-agents" className="scroll-mt-4">
              <AgentPanel />
            </div>
            <div id="cockpit-checkpoints" className="scroll-mt-4">
              <CheckpointList actions={runtimeActions} />
            </div>
          </div>
        </div>
        <RuntimeSurfaces />
      </div>
    </div>
  );
}
