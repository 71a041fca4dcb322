import { useMemo } from "react";

import { deriveAgentState, type AgentStateSnapshot } from "../lib/agent-state";
import { approvalsForCard } from "../lib/tools/approval-presentation";
import { useActivityStore, type ActivityEntity } from "../stores/activity-store";
import { useApprovalStore } from "../stores/approval-store";
import { useConnectionStore } from "../stores/connection-store";
import { useSessionStore } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";

/** The status counts of the conversation's tool entities in the activity feed. */
export function countConversationTools(
  items: readonly ActivityEntity[],
  conversationId: string | null,
): { running: number; completed: number; failed: number } {
  const tools = { running: 0, completed: 0, failed: 0 };
  for (const item of items) {
    if (item.kind === "tool" && item.conversationId === conversationId) tools[item.status] += 1;
  }
  return tools;
}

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
  const activity = useActivityStore((s) => s.items);
  const tools = useMemo(() => countConversationTools(activity, conversationId), [activity, conversationId]);

  return useMemo(
    () =>
      deriveAgentState({
        status,
        runtimeState,
        lastError,
        runtimeSessionId,
        stream: hasStream ? { startedAt: streamStartedAt, hasContent: streamHasContent } : null,
        tools,
        pendingApprovals,
      }),
    [
      status,
      runtimeState,
      lastError,
      runtimeSessionId,
      hasStream,
      streamStartedAt,
      streamHasContent,
      tools,
      pendingApprovals,
    ],
  );
}
