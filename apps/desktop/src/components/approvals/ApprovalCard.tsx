import { useShallow } from "zustand/react/shallow";

import { useCapability } from "../../hooks/use-capability";
import { approvalsForCard } from "../../lib/tools/approval-presentation";
import { useApprovalStore } from "../../stores/approval-store";
import { useSessionStore } from "../../stores/session-store";
import { UnavailableState } from "../capability/UnavailableState";
import { BatchApprovalRow } from "./BatchApprovalRow";
import { SingleApprovalRow } from "./SingleApprovalRow";

/** The pending approvals of the current conversation, each with its decision buttons. */
export function ApprovalCard() {
  const capability = useCapability("tool_approval");
  const conversationId = useSessionStore((s) => s.conversationId);
  const runtimeSessionId = useSessionStore((s) => s.runtimeSessionId);
  const entries = useApprovalStore(useShallow((s) => approvalsForCard(s.pending, conversationId, runtimeSessionId)));

  if (!capability.available) return <UnavailableState title="Tool approvals" reason={capability.reason} />;
  if (entries.length === 0) return null;
  const firstSingle = entries.find((entry) => entry.kind === "single");

  return (
    <section aria-label="Pending approvals" className="space-y-2">
      <h2 className="flex items-center gap-2 text-xs font-medium tracking-wide text-neutral-400 uppercase">
        Pending approvals
        <span className="rounded-full bg-amber-500/15 px-1.5 text-amber-300">{entries.length}</span>
      </h2>
      <ul className="space-y-2">
        {entries.map((entry) =>
          entry.kind === "batch" ? (
            <BatchApprovalRow key={entry.id} entry={entry} />
          ) : (
            <SingleApprovalRow key={entry.id} entry={entry} takeFocus={entry === firstSingle} />
          ),
        )}
      </ul>
    </section>
  );
}
