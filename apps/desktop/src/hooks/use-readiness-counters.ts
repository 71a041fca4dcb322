import { useMemo } from "react";

import { readinessCounters } from "../lib/readiness";
import { approvalsForCard } from "../lib/tools/approval-presentation";
import { workspaceIdOf } from "../lib/workspace-identity";
import { useAgentStore } from "../stores/agent-store";
import { useApprovalStore } from "../stores/approval-store";
import { useCheckpointStore } from "../stores/checkpoint-store";
import { useCommandStore } from "../stores/command-store";
import { useGitStore } from "../stores/git-store";
import { usePreviewStore } from "../stores/preview-store";
import { useSessionStore } from "../stores/session-store";

/** The readiness panel's counters from the stores that hold them. */
export function useReadinessCounters() {
  const conversationId = useSessionStore((s) => s.conversationId);
  const runtimeSessionId = useSessionStore((s) => s.runtimeSessionId);
  const workspaceId = useSessionStore((s) => workspaceIdOf(s.workspace));
  const approvals = useApprovalStore((s) => approvalsForCard(s.pending, conversationId, runtimeSessionId).length);
  const agents = useAgentStore((s) => s.agents.filter((agent) => agent.conversationId === conversationId).length);
  const runningCommands = useCommandStore((s) => s.runs.filter((run) => run.status === "running").length);
  // The open workspace's checkpoints, or all of them while no workspace is open.
  const checkpoints = useCheckpointStore(
    (s) => s.checkpoints.filter((c) => workspaceId === null || c.workspaceId === workspaceId).length,
  );
  const previewTunnels = usePreviewStore((s) => s.tunnels.length);
  const git = useGitStore((s) => s.status);
  return useMemo(
    () =>
      readinessCounters({
        approvals,
        agents,
        runningCommands,
        checkpoints,
        previewTunnels,
        git: git === null ? null : { staged: git.staged, unstaged: git.unstaged, untracked: git.untracked },
      }),
    [approvals, agents, runningCommands, checkpoints, previewTunnels, git],
  );
}
