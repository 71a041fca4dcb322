import { useMemo } from "react";
import { useShallow } from "zustand/react/shallow";

import { deriveAgentState, type AgentStateSnapshot, type LinkState } from "../lib/agent-state";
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

/** The connection, session and approval inputs of the agent state. */
function useLinkInputs() {
  const status = useConnectionStore((s) => s.status);
  const runtimeState = useConnectionStore((s) => s.runtimeState);
  const lastError = useConnectionStore((s) => s.lastError);
  const runtimeSessionId = useSessionStore((s) => s.runtimeSessionId);
  const conversationId = useSessionStore((s) => s.conversationId);
  // The current conversation's approvals, of this runtime session or of none.
  const pendingApprovals = useApprovalStore(
    (s) => approvalsForCard(s.pending, conversationId, runtimeSessionId).length,
  );
  return { status, runtimeState, lastError, runtimeSessionId, conversationId, pendingApprovals };
}

export function useAgentState(): AgentStateSnapshot {
  const { status, runtimeState, lastError, runtimeSessionId, conversationId, pendingApprovals } = useLinkInputs();
  const streamStartedAt = useTimelineStore(
    (s) => s.items.find((i) => i.kind === "assistant-text" && i.id === s.activeStreamItemId)?.ts ?? null,
  );
  const streamHasContent = useTimelineStore((s) =>
    s.items.some((i) => i.id === s.activeStreamItemId && i.kind === "assistant-text" && i.content !== ""),
  );
  const hasStream = useTimelineStore((s) => s.activeStreamItemId !== null);
  // The counts, not the feed: a change of another conversation's activity renders nothing here.
  const tools = useActivityStore(useShallow((s) => countConversationTools(s.items, conversationId)));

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

/** The link, whether input is open, and the error to report: what the chat pane shows. */
export interface AgentLinkState {
  ready: boolean;
  link: LinkState;
  alertMessage: string | null;
}

/**
 * The part of the agent state that does not follow the stream or the tools' progress: tools enter
 * only as whether one of the conversation failed (a failure outranks an error alert), so a tool
 * call does not render whoever shows only this.
 */
export function useAgentLinkState(): AgentLinkState {
  const { status, runtimeState, lastError, runtimeSessionId, conversationId, pendingApprovals } = useLinkInputs();
  const anyFailed = useActivityStore((s) => countConversationTools(s.items, conversationId).failed > 0);
  return useMemo(() => {
    const { ready, state } = deriveAgentState({
      status,
      runtimeState,
      lastError,
      runtimeSessionId,
      stream: null,
      tools: { running: 0, completed: 0, failed: anyFailed ? 1 : 0 },
      pendingApprovals,
    });
    return { ready, link: state.link, alertMessage: state.alert.kind === "error" ? state.alert.message : null };
  }, [status, runtimeState, lastError, runtimeSessionId, anyFailed, pendingApprovals]);
}
