import { useMemo } from "react";

import { readinessCounters } from "../lib/readiness";
import { approvalsForCard } from "../lib/tools/approval-presentation";
import { useApprovalStore } from "../stores/approval-store";
import { useCommandStore } from "../stores/command-store";
import { usePreviewStore } from "../stores/preview-store";
import { useSessionStore } from "../stores/session-store";

/**
 * The readiness panel's counters from the stores that hold them. The background agent,
 * checkpoint and git stores join here when they exist; until then their counters read 0 and no
 * git status.
 */
export function useReadinessCounters() {
  const conversationId = useSessionStore((s) => s.conversationId);
  const runtimeSessionId = useSessionStore((s) => s.runtimeSessionId);
  const approvals = useApprovalStore((s) => approvalsForCard(s.pending, conversationId, runtimeSessionId).length);
  const runningCommands = useCommandStore((s) => s.runs.filter((run) => run.status === "running").length);
  const previewTunnels = usePreviewStore((s) => s.tunnels.length);
  return useMemo(
    () => readinessCounters({ approvals, agents: 0, runningCommands, checkpoints: 0, previewTunnels, git: null }),
    [approvals, runningCommands, previewTunnels],
  );
}
