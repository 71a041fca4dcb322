import { useState } from "react";

import { useRuntimeActions } from "../../hooks/use-runtime-actions";
import {
  actionLabels,
  DANGEROUS_ACTIONS,
  executionModeLabel,
  openArtifactLink,
  progressPercent,
  reviewSummary,
  rowActions,
  sourceLabel,
  statusText,
  type AgentActionKey,
} from "../../lib/agent-panel";
import { failureText } from "../../lib/app/error-text";
import type { RuntimeActions } from "../../lib/runtime-actions";
import type { AgentEntry } from "../../stores/agent-store";
import { AgentWorkspaceBlock } from "./AgentWorkspaceBlock";

const ACTION = "rounded border border-neutral-700 px-2 py-0.5 text-xs hover:bg-neutral-800 disabled:opacity-50";
const DANGER = "rounded border border-red-800 px-2 py-0.5 text-xs text-red-300 hover:bg-red-950 disabled:opacity-50";

function runAction(actions: RuntimeActions, action: AgentActionKey, agent: AgentEntry): Promise<void> {
  const toolCallId = agent.pendingApproval?.id;
  switch (action) {
    case "approve":
      return toolCallId !== undefined
        ? actions.approveBackgroundAgentTool(agent.id, toolCallId)
        : actions.approveBackgroundAgentPlan(agent.id);
    case "reject":
      return toolCallId !== undefined
        ? actions.rejectBackgroundAgentTool(agent.id, toolCallId)
        : actions.rejectBackgroundAgentPlan(agent.id);
    case "accept":
      return actions.acceptBackgroundAgent(agent.id);
    case "revert":
      return actions.revertBackgroundAgent(agent.id);
    case "pause":
      return actions.pauseBackgroundAgent(agent.id);
    case "resume":
      return actions.resumeBackgroundAgent(agent.id);
    case "cancel":
      return actions.cancelBackgroundAgent(agent.id);
    case "logs":
      return actions.getBackgroundAgentLogs(agent.id);
    case "artifacts":
      return actions.getBackgroundAgentArtifacts(agent.id);
    case "timeline":
      return actions.getBackgroundAgentTimeline(agent.id);
    case "workspace":
      return actions.refreshAgentWorkspaceState(agent.workUnitId ?? agent.id);
  }
}

function Facts({ agent }: { agent: AgentEntry }) {
  const facts: [string, string | null][] = [
    ["Owner: ", agent.ownerSurface],
    ["Runtime: ", agent.runtime],
    ["Workspace: ", agent.workspaceId],
    ["Branch: ", agent.branchName],
    ["Target: ", agent.targetSession],
    ["Mode: ", executionModeLabel(agent.executionMode)],
  ];
  return (
    <div className="flex flex-wrap gap-x-3 text-xs text-neutral-500">
      {facts
        .filter((fact): fact is [string, string] => fact[1] !== null && fact[1] !== "")
        .map(([label, value]) => (
          <span key={label}>
            {label}
            {value}
          </span>
        ))}
    </div>
  );
}

/** One agent in its lane: progress, what it reports, and the actions its status allows. */
export function AgentRow({ agent, selected, onOpen }: { agent: AgentEntry; selected: boolean; onOpen?: () => void }) {
  const actions = useRuntimeActions();
  const [running, setRunning] = useState<AgentActionKey | null>(null);
  const [rowError, setRowError] = useState<string | null>(null);

  const start = async (action: AgentActionKey) => {
    if (running !== null) return;
    const { idle } = actionLabels(action, agent);
    setRunning(action);
    setRowError(null);
    try {
      await runAction(actions, action, agent);
    } catch (error) {
      setRowError(failureText(error, `Background agent ${idle.toLowerCase()} failed`));
    } finally {
      setRunning(null);
    }
  };

  const openArtifact = async (uri: string) => {
    if (!(await openArtifactLink(uri))) setRowError("Could not open artifact link");
  };

  const hasWorkspace =
    (agent.worktree !== undefined && agent.worktree !== null) || (agent.checkpoints?.length ?? 0) > 0;
  const percent = progressPercent(agent.progress);

  return (
    <li
      aria-label={agent.title}
      className={`flex flex-col gap-1 rounded-md border px-3 py-2 text-sm ${
        selected ? "border-brand-500" : "border-neutral-800"
      }`}
    >
      <div className="flex items-start gap-2">
        <span className="text-xs text-neutral-500">{sourceLabel(agent)}</span>
        <span className="min-w-0 flex-1 truncate font-medium">{agent.title}</span>
        <span className="text-xs text-neutral-400">{statusText(agent.status)}</span>
        {onOpen && (
          <button
            type="button"
            aria-label={`Open ${agent.title}`}
            title="Open details"
            className="rounded px-1 text-xs text-neutral-400 hover:bg-neutral-800"
            onClick={onOpen}
          >
            👁
          </button>
        )}
      </div>
      <div className="flex items-center gap-2">
        <div className="h-1 flex-1 rounded bg-neutral-800">
          <div className="h-1 rounded bg-brand-500" style={{ width: percent }} />
        </div>
        <span className="text-xs tabular-nums">{percent}</span>
      </div>
      {agent.detail && <p className="line-clamp-3 text-xs text-neutral-400">{agent.detail}</p>}
      {agent.pendingApproval && (
        <p className="text-xs text-amber-400">Waiting for approval: {agent.pendingApproval.summary}</p>
      )}
      {agent.reviewBundle && <p className="text-xs">Review {reviewSummary(agent.reviewBundle)}</p>}
      {hasWorkspace && <AgentWorkspaceBlock agent={agent} onError={setRowError} />}
      {(typeof agent.logsCount === "number" || typeof agent.artifactsCount === "number") && (
        <div className="flex gap-3 text-xs text-neutral-500">
          {typeof agent.logsCount === "number" && <span>Logs: {agent.logsCount}</span>}
          {typeof agent.artifactsCount === "number" && <span>Artifacts: {agent.artifactsCount}</span>}
        </div>
      )}
      {(agent.logs?.length ?? 0) > 0 && (
        <ul className="font-mono text-xs text-neutral-400">
          {agent.logs?.slice(-5).map((log) => (
            <li key={log.id}>{log.level ? `[${log.level}] ${log.message}` : log.message}</li>
          ))}
        </ul>
      )}
      {(agent.artifacts?.length ?? 0) > 0 && (
        <div className="flex flex-wrap gap-1">
          {agent.artifacts?.slice(0, 5).map((artifact) => (
            <button
              key={artifact.id}
              type="button"
              className={ACTION}
              disabled={artifact.uri === undefined}
              title={artifact.uri ?? artifact.name}
              onClick={() => artifact.uri !== undefined && void openArtifact(artifact.uri)}
            >
              {artifact.name}
            </button>
          ))}
        </div>
      )}
      {(agent.timeline?.length ?? 0) > 0 && (
        <ul className="text-xs text-neutral-400">
          {agent.timeline?.slice(-6).map((entry) => (
            <li key={entry.id}>
              {entry.title}
              {entry.status ? ` · ${entry.status}` : ""}
            </li>
          ))}
        </ul>
      )}
      <Facts agent={agent} />
      {agent.errorMessage && <p className="text-xs text-red-400">{agent.errorMessage}</p>}
      {rowError && (
        <p role="alert" className="text-xs text-red-400">
          {rowError}
        </p>
      )}
      {rowActions(agent).length > 0 && (
        <div className="flex flex-wrap gap-1">
          {rowActions(agent).map((action) => {
            const labels = actionLabels(action, agent);
            return (
              <button
                key={action}
                type="button"
                className={DANGEROUS_ACTIONS.has(action) ? DANGER : ACTION}
                disabled={running !== null}
                onClick={() => void start(action)}
              >
                {running === action ? labels.busy : labels.idle}
              </button>
            );
          })}
        </div>
      )}
    </li>
  );
}
