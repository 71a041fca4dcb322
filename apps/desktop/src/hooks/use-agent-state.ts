import { useMemo } from "react";

import { deriveAgentState, type AgentStateSnapshot } from "../lib/agent-state";
import { approvalsForCard } from "../lib/tools/approval-presentation";
import { useApprovalStore } from "../stores/approval-store";
import { useConnectionStore } from "../stores/connection-store";
import { useSessionStore } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";

// The tool entities of the activity feed join these inputs when they exist; until then no tool
// runs.
const NO_TOOLS = { running: 0, completed: 0, failed: 0 };

export function useAgentState(): AgentStateSnapshot {
  const status = useConnectionStore((s) => s.status);
  const runtimeState = useConnectionStore((s) => s.runtimeState);
  const lastError = useConnectionStore((s) => s.lastError);
  const runtimeSessionId = useSessionStore((s) => s.runtimeSessionId);
  const conversationId = useSessionStore((s) => s.conversationId);
  // The current conversation's approvals, of this runtime session or of none.
  const pendingApprovals = useApprovalStore(
    (s) => approvalsForCard(s.pending, conversationId, runtimeSessionId).length,
  );
  const streamStartedAt = useTimelineStore(
    (s) => s.items.find((i) => i.kind === "assistant-text" && i.id === s.activeStreamItemId)?.ts ?? null,
  );
  const streamHasContent = useTimelineStore((s) =>
    s.items.some((i) => i.id === s.activeStreamItemId && i.kind === "assistant-text" && i.content !== ""),
  );
  const hasStream = useTimelineStore((s) => s.activeStreamItemId !== null);

  return useMemo(
    () =>
      deriveAgentState({
        status,
        runtimeState,
        lastError,
        runtimeSessionId,
        stream: hasStream ? { startedAt: streamStartedAt, hasContent: streamHasContent } : null,
        tools: NO_TOOLS,
        pendingApprovals,
      }),
    [status, runtimeState, lastError, runtimeSessionId, hasStream, streamStartedAt, streamHasContent, pendingApprovals],
  );
}
