// What the agent panel derives from the agent store: which agents it shows, in which lane, with
// which labels and actions, and how an artifact link opens.
import type {
  AgentEntry,
  AgentExecutionMode,
  AgentReviewBundle,
  AgentRiskLevel,
  AgentStatus,
  AgentWorkspaceCheckpointEntry,
} from "../stores/agent-store";
import type { PendingApproval, ResolvedApproval } from "../stores/approval-store";
import { openerPlugin } from "../types/native-ipc";
import { isJsonObject } from "./gateway/gateway-message";

export interface AgentScope {
  conversationId: string | null;
  runtimeSessionId: string | null;
  workspaceId: string | null;
}

/** The agents of the current conversation, runtime session and workspace. */
export function isAgentInScope(agent: AgentEntry, scope: AgentScope): boolean {
  if (agent.conversationId !== scope.conversationId) return false;
  if (
    agent.targetSession !== null &&
    scope.runtimeSessionId !== null &&
    agent.targetSession !== scope.runtimeSessionId
  ) {
    return false;
  }
  return agent.workspaceId === null || scope.workspaceId === null || agent.workspaceId === scope.workspaceId;
}

const DAILY_LIMIT = /daily .*agent limit reached|daily cloud agent limit reached/i;

/** A failure for hitting the daily agent limit: not actionable, so the panel hides it. */
export function isDailyLimitFailure(agent: AgentEntry): boolean {
  if (agent.status !== "failed") return false;
  return DAILY_LIMIT.test(`${agent.detail ?? ""} ${agent.errorMessage ?? ""}`);
}

export type LaneTone = "brand" | "amber" | "sky" | "violet" | "red" | "emerald";

export interface AgentLane {
  title: string;
  statuses: readonly AgentStatus[];
  tone: LaneTone;
}

export const AGENT_LANES: readonly AgentLane[] = [
  { title: "Active", statuses: ["spawned", "running", "paused"], tone: "brand" },
  { title: "Needs approval", statuses: ["approval_required"], tone: "amber" },
  { title: "Needs input", statuses: ["needs_input"], tone: "sky" },
  { title: "Ready for review", statuses: ["ready_for_review"], tone: "violet" },
  { title: "Failed", statuses: ["failed"], tone: "red" },
  { title: "Completed", statuses: ["completed", "cancelled"], tone: "emerald" },
];

export const SUMMARY_TILES: readonly { label: string; statuses: readonly AgentStatus[] }[] = [
  { label: "Active", statuses: ["spawned", "running", "paused"] },
  { label: "Approval", statuses: ["approval_required"] },
  { label: "Review", statuses: ["ready_for_review"] },
  { label: "Done", statuses: ["completed"] },
];

/** The statuses the header counts as active work. */
export const ACTIVE_STATUSES: readonly AgentStatus[] = [
  "spawned",
  "running",
  "paused",
  "approval_required",
  "needs_input",
  "ready_for_review",
];

const MODE_LABELS: Record<AgentExecutionMode, string> = {
  local_runtime_controlled: "Local runtime controlled",
  cloud_sandbox: "Cloud sandbox",
  server_analysis_only: "Server analysis only",
  review_only: "Review only",
};

export const executionModeLabel = (mode: AgentExecutionMode | null): string | null =>
  mode === null ? null : MODE_LABELS[mode];

export const sourceLabel = (agent: AgentEntry): string => (agent.source === "cloud" ? "Legacy cloud" : "Background");

export const statusText = (status: string): string => status.replaceAll("_", " ");

/** The progress as a whole percentage, clamped to 0..100. */
export const progressPercent = (progress: number): string => `${Math.round(Math.min(1, Math.max(0, progress)) * 100)}%`;

export type AgentActionKey =
  | "logs"
  | "artifacts"
  | "timeline"
  | "workspace"
  | "approve"
  | "reject"
  | "accept"
  | "revert"
  | "pause"
  | "resume"
  | "cancel";

const ROW_ACTIONS: Partial<Record<AgentStatus, readonly AgentActionKey[]>> = {
  running: ["logs", "artifacts", "timeline", "workspace", "pause", "cancel"],
  paused: ["logs", "artifacts", "timeline", "workspace", "resume", "cancel"],
  completed: ["logs", "artifacts", "timeline", "workspace", "accept", "revert"],
  ready_for_review: ["logs", "artifacts", "timeline", "workspace", "accept", "revert"],
  spawned: ["logs", "timeline", "workspace", "cancel"],
  approval_required: ["logs", "artifacts", "timeline", "workspace", "approve", "reject", "cancel"],
  needs_input: ["logs", "artifacts", "timeline", "cancel"],
};

/** The row's actions in order; a cloud agent is steered elsewhere and has none. */
export function rowActions(agent: AgentEntry): readonly AgentActionKey[] {
  if (agent.source === "cloud") return [];
  return ROW_ACTIONS[agent.status] ?? [];
}

export const DANGEROUS_ACTIONS: ReadonlySet<AgentActionKey> = new Set(["cancel", "reject", "revert"]);

/** The idle and running labels of an action; approve and reject name a tool or the plan. */
export function actionLabels(action: AgentActionKey, agent: AgentEntry): { idle: string; busy: string } {
  const target = agent.pendingApproval?.id !== undefined ? "tool" : "plan";
  switch (action) {
    case "approve":
      return { idle: `Approve ${target}`, busy: `Approving ${target}...` };
    case "reject":
      return { idle: `Reject ${target}`, busy: `Rejecting ${target}...` };
    case "accept":
      return { idle: "Accept", busy: "Accepting..." };
    case "revert":
      return { idle: "Revert", busy: "Reverting..." };
    case "pause":
      return { idle: "Pause", busy: "Pausing..." };
    case "resume":
      return { idle: "Resume", busy: "Resuming..." };
    case "cancel":
      return { idle: "Cancel", busy: "Cancelling..." };
    case "logs":
      return { idle: "Logs", busy: "Loading..." };
    case "artifacts":
      return { idle: "Artifacts", busy: "Loading..." };
    case "timeline":
      return { idle: "Timeline", busy: "Loading..." };
    case "workspace":
      return { idle: "Workspace", busy: "Refreshing..." };
  }
}

const RISK_ORDER: readonly AgentRiskLevel[] = ["low", "medium", "high", "critical"];

/** The row's one-line review summary. */
export function reviewSummary(bundle: AgentReviewBundle): string {
  const parts = [`${bundle.changedFiles.length} files`];
  const counts: [number, string][] = [
    [bundle.diffArtifactIds.length, " diff"],
    [bundle.testResultArtifactIds.length, " test"],
    [bundle.prUrls.length, " PR"],
  ];
  for (const [count, unit] of counts) if (count > 0) parts.push(`${count}${unit}`);
  let highest: AgentRiskLevel | null = null;
  for (const flag of bundle.riskFlags) {
    if (highest === null || RISK_ORDER.indexOf(flag.level) > RISK_ORDER.indexOf(highest)) highest = flag.level;
  }
  if (highest !== null) parts.push(`${highest} risk`);
  for (const flag of bundle.riskFlags.slice(0, 2)) parts.push(flag.label);
  return parts.join(" · ");
}

/** The checkpoints newest first by creation time, a missing time counting as 0. */
export const checkpointsNewestFirst = (checkpoints: readonly AgentWorkspaceCheckpointEntry[]) =>
  [...checkpoints].sort((a, b) => (b.createdAt ?? 0) - (a.createdAt ?? 0));

/** A member object of the checkpoint's metadata (`restorePreview`, `restoreApply`). */
export function restoreState(checkpoint: AgentWorkspaceCheckpointEntry, member: string): Record<string, unknown> {
  const value = checkpoint.metadata?.[member];
  return isJsonObject(value) ? value : {};
}

/** Whether the approval for `sessionId` has been granted. */
export function isApprovalGranted(
  sessionId: string,
  pending: readonly PendingApproval[],
  resolved: readonly ResolvedApproval[],
): boolean {
  const named = (entry: { id: string; approvalSessionId?: string | null }) =>
    entry.id === sessionId || entry.approvalSessionId === sessionId;
  return (
    pending.some((entry) => named(entry) && entry.state === "approved") ||
    resolved.some((entry) => named(entry) && entry.decision === "approved")
  );
}

/** Only web addresses open: another scheme in a new window would run with this page's rights. */
export function isOpenableArtifactUri(uri: string): boolean {
  try {
    const { protocol } = new URL(uri);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

/**
 * Opens an artifact's web address in the system browser, else in a new window. False when it
 * is not a web address or neither way opened it.
 */
export async function openArtifactLink(uri: string): Promise<boolean> {
  if (!isOpenableArtifactUri(uri)) return false;
  try {
    await openerPlugin.openUrl(uri);
    return true;
  } catch {
    const opened = window.open(uri, "_blank");
    if (opened === null) return false;
    opened.opener = null;
    return true;
  }
}
