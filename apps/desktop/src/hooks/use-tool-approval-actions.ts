import { useCallback, useMemo } from "react";

import { sendToolApprovalDecision } from "../lib/tools/approval-decisions";
import { useSessionStore } from "../stores/session-store";

/**
 * Approve and reject for a tool approval item of the timeline, named by its request id and routed
 * to the current conversation and runtime session. A failed send is ignored: the item stays
 * waiting until the gateway resolves it.
 */
export function useToolApprovalActions() {
  const decide = useCallback((requestId: string, decision: "approved" | "rejected") => {
    const { conversationId, runtimeSessionId } = useSessionStore.getState();
    void sendToolApprovalDecision(requestId, decision, { conversationId, targetSession: runtimeSessionId }).catch(
      () => {},
    );
  }, []);
  return useMemo(
    () => ({
      approve: (requestId: string) => decide(requestId, "approved"),
      reject: (requestId: string) => decide(requestId, "rejected"),
    }),
    [decide],
  );
}
