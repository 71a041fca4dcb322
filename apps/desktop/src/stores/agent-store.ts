// The gateway's long-running agent work units as this desktop last heard of them: background
// agents run by a workspace runtime and the older cloud agents. The store records what the
// gateway reports; it decides nothing. Held in memory only; the workspace-scoped reset empties it.
import { create } from "zustand";

export type AgentSource = "cloud" | "background";

export type AgentStatus =
  | "spawned"
  | "running"
  | "paused"
  | "needs_input"
  | "ready_for_review"
  | "completed"
  | "failed"
  | "cancelled"
  | "approval_required";

export type AgentExecutionMode = "local_runtime_controlled" | "cloud_sandbox" | "server_analysis_only" | "review_only";

export interface AgentLogEntry {
  id: string;
  message: string;
  level?: string;
  timestamp?: number;
}

export interface AgentArtifactEntry {
  id: string;
  name: string;
  uri?: string;
  type?: string;
  size?: number;
}

export interface AgentTimelineEntry {
  id: string;
  type: string;
  title: string;
  timestamp?: number;
  summary?: string;
  status?: string;
  artifactId?: string;
  approvalSessionId?: string;
  toolRunId?: string;
  toolName?: string;
}

export interface AgentWorkspaceWorktreeEntry {
  id: string;
  workUnitId: string;
  runtimeSessionId: string;
  branchName: string;
  baseRef: string;
  status: string;
  workspaceId?: string;
  surface?: string;
  path?: string;
  failureReason?: string;
  metadata?: Record<string, unknown>;
  createdAt?: number;
  updatedAt?: number;
}

export interface AgentWorkspaceCheckpointEntry {
  id: string;
  workUnitId: string;
  kind: string;
  status: string;
  userId?: string;
  worktreeId?: string;
  workspaceId?: string;
  runtimeSessionId?: string;
  label?: string;
  ref?: string;
  restoredAt?: number;
  metadata?: Record<string, unknown>;
  createdAt?: number;
}

export type AgentRiskLevel = "low" | "medium" | "high" | "critical";

export interface AgentReviewRiskFlag {
  id: string;
  label: string;
  level: AgentRiskLevel;
  source?: string;
}

export interface AgentReviewBundle {
  summary?: string;
  changedFiles: string[];
  diffArtifactIds: string[];
  testResultArtifactIds: string[];
  logArtifactIds: string[];
  screenshotArtifactIds: string[];
  prUrls: string[];
  riskFlags: AgentReviewRiskFlag[];
}

export interface AgentPendingApproval {
  id?: string;
  summary: string;
}

export interface AgentEntry {
  id: string;
  workUnitId: string | null;
  source: AgentSource;
  title: string;
  status: AgentStatus;
  progress: number;
  conversationId: string | null;
  targetSession: string | null;
  executionMode: AgentExecutionMode | null;
  ownerSurface: string | null;
  runtime: string | null;
  workspaceId: string | null;
  branchName: string | null;
  detail?: string;
  logsCount?: number;
  artifactsCount?: number;
  logs?: AgentLogEntry[];
  artifacts?: AgentArtifactEntry[];
  timeline?: AgentTimelineEntry[];
  reviewBundle?: AgentReviewBundle;
  worktree?: AgentWorkspaceWorktreeEntry | null;
  checkpoints?: AgentWorkspaceCheckpointEntry[];
  errorMessage?: string;
  pendingApproval?: AgentPendingApproval;
  createdAt?: number;
  updatedAt?: number;
}

/**
 * What an upsert writes: the id and any members. A member present as a key replaces the stored
 * value even when it is undefined (that is how a writer clears it); an absent key keeps it.
 */
export type AgentPatch = Partial<AgentEntry> & { id: string };

/** A new agent needs these; the writers always give them when they create one. */
type NewAgent = AgentPatch & Pick<AgentEntry, "source" | "title" | "status" | "progress">;

export interface AgentWorkspaceState {
  worktree?: AgentWorkspaceWorktreeEntry | null;
  checkpoints?: AgentWorkspaceCheckpointEntry[];
}

interface AgentData {
  agents: AgentEntry[];
}

interface AgentActions {
  upsert: (entry: NewAgent | AgentPatch) => void;
  setLogs: (id: string, logs: AgentLogEntry[]) => void;
  setArtifacts: (id: string, artifacts: AgentArtifactEntry[]) => void;
  setTimeline: (id: string, timeline: AgentTimelineEntry[]) => void;
  /** Keyed by the agent's id or its work unit id: the first agent that has either. */
  appendTimeline: (key: string, entry: AgentTimelineEntry) => void;
  setWorkspaceState: (key: string, state: AgentWorkspaceState) => void;
  reset: () => void;
}

export type AgentStoreState = AgentData & AgentActions;

const initialData: AgentData = { agents: [] };

/** The first agent whose id or work unit id is `key`. */
export function findAgentByKey(agents: readonly AgentEntry[], key: string): AgentEntry | undefined {
  return agents.find((agent) => agent.id === key || agent.workUnitId === key);
}

function withDefaults(entry: NewAgent | AgentPatch, now: number): AgentEntry {
  return {
    workUnitId: null,
    source: "background",
    title: entry.id,
    status: "spawned",
    progress: 0,
    conversationId: null,
    targetSession: null,
    executionMode: null,
    ownerSurface: null,
    runtime: null,
    workspaceId: null,
    branchName: null,
    ...entry,
    createdAt: entry.createdAt ?? now,
    updatedAt: entry.updatedAt ?? now,
  };
}

const sortedByTimestamp = (timeline: AgentTimelineEntry[]) =>
  // Array.prototype.sort is stable: equal timestamps keep their order.
  [...timeline].sort((a, b) => (a.timestamp ?? 0) - (b.timestamp ?? 0));

export const useAgentStore = create<AgentStoreState>()((set) => {
  const patchById = (id: string, patch: (agent: AgentEntry) => Partial<AgentEntry>) =>
    set((s) => {
      if (!s.agents.some((agent) => agent.id === id)) return s;
      return { agents: s.agents.map((agent) => (agent.id === id ? { ...agent, ...patch(agent) } : agent)) };
    });
  const patchByKey = (key: string, patch: (agent: AgentEntry) => Partial<AgentEntry>) =>
    set((s) => {
      const target = findAgentByKey(s.agents, key);
      if (target === undefined) return s;
      return { agents: s.agents.map((agent) => (agent === target ? { ...agent, ...patch(agent) } : agent)) };
    });

  return {
    ...initialData,
    upsert: (entry) =>
      set((s) => {
        const now = Date.now();
        if (!s.agents.some((agent) => agent.id === entry.id)) {
          return { agents: [...s.agents, withDefaults(entry, now)] };
        }
        return {
          agents: s.agents.map((agent) =>
            agent.id === entry.id ? { ...agent, ...entry, updatedAt: entry.updatedAt ?? now } : agent,
          ),
        };
      }),
    setLogs: (id, logs) => patchById(id, () => ({ logs, logsCount: logs.length, updatedAt: Date.now() })),
    setArtifacts: (id, artifacts) =>
      patchById(id, () => ({ artifacts, artifactsCount: artifacts.length, updatedAt: Date.now() })),
    setTimeline: (id, timeline) => patchById(id, () => ({ timeline, updatedAt: Date.now() })),
    appendTimeline: (key, entry) =>
      patchByKey(key, (agent) => {
        const stored = agent.timeline ?? [];
        const index = stored.findIndex((item) => item.id === entry.id);
        const timeline = index < 0 ? [...stored, entry] : stored.map((item, i) => (i === index ? entry : item));
        return { timeline: sortedByTimestamp(timeline), updatedAt: Date.now() };
      }),
    setWorkspaceState: (key, state) =>
      patchByKey(key, () => {
        const patch: Partial<AgentEntry> = { updatedAt: Date.now() };
        if ("worktree" in state) patch.worktree = state.worktree ?? null;
        if (state.checkpoints !== undefined) patch.checkpoints = state.checkpoints;
        return patch;
      }),
    reset: () => set({ ...initialData }),
  };
});
