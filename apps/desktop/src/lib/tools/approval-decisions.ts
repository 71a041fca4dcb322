// The user's decisions on the gateway's approvals. Sending one changes nothing here: an entry
// leaves the pending list only when the gateway's resolution arrives.
import type { BatchApproval, SingleApproval } from "../../stores/approval-store";
import { sendWorkspaceRuntimeMessage } from "../gateway/gateway-send";
import { buildBatchApprovalDecision, buildToolApprovalDecision, type MessageScope } from "../outgoing-messages";
import { batchDecisions, type BatchAction } from "./approval-presentation";

function scopeOf(conversationId: string | null | undefined, targetSession: string | null | undefined): MessageScope {
  const scope: MessageScope = {};
  if (typeof conversationId === "string") scope.conversationId = conversationId;
  if (typeof targetSession === "string") scope.targetSession = targetSession;
  return scope;
}

/** Sends the decision on one tool run; rejects with the send's failure. */
export function sendToolApprovalDecision(
  toolRunId: string,
  decision: "approved" | "rejected",
  routing: { approvalSessionId?: string | null; conversationId?: string | null; targetSession?: string | null },
): Promise<void> {
  const input: Parameters<typeof buildToolApprovalDecision>[0] = { toolRunId, decision };
  if (typeof routing.approvalSessionId === "string") input.approvalSessionId = routing.approvalSessionId;
  return sendWorkspaceRuntimeMessage(
    buildToolApprovalDecision(input, scopeOf(routing.conversationId, routing.targetSession)),
  );
}

/** Sends the decision on a single approval card row, routed with the entry's own ids. */
export function decideSingleApproval(entry: SingleApproval, decision: "approved" | "rejected"): Promise<void> {
  return sendToolApprovalDecision(entry.toolRunId ?? entry.id, decision, entry);
}

/**
 * Sends one decision per batch item: the chosen action for the selected items, its opposite for
 * the others. An empty batch sends nothing.
 */
export async function decideBatchApproval(
  entry: BatchApproval,
  selected: ReadonlySet<string>,
  action: BatchAction,
): Promise<void> {
  if (entry.batch.length === 0) return;
  const decisions = batchDecisions(entry.batch, selected, action);
  await sendWorkspaceRuntimeMessage(
    buildBatchApprovalDecision(entry.id, decisions, scopeOf(entry.conversationId, entry.targetSession)),
  );
}
