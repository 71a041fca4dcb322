import { useApprovalStore } from "../../stores/approval-store";
import { useSessionStore } from "../../stores/session-store";
import { ApprovalCard } from "../approvals/ApprovalCard";

/** The approval card in a strip above the chat, while the current conversation has an approval waiting. */
export function ChatApprovalStrip() {
  const conversationId = useSessionStore((s) => s.conversationId);
  const waiting = useApprovalStore(
    (s) => conversationId !== null && s.pending.some((entry) => entry.conversationId === conversationId),
  );
  if (!waiting) return null;
  return (
    <div className="max-h-64 shrink-0 overflow-y-auto border-b border-neutral-900 px-4 py-3">
      <ApprovalCard />
    </div>
  );
}
