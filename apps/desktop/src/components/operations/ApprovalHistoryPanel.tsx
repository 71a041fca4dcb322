import { useMemo } from "react";

import { approvalDecisionLabel, type DecisionTone } from "../../lib/tools/approval-presentation";
import { useApprovalStore } from "../../stores/approval-store";
import { useSessionStore } from "../../stores/session-store";
import { Panel } from "./CockpitParts";

const SHOWN = 5;

const TONE_CLASS: Record<DecisionTone, string> = {
  positive: "text-green-400",
  negative: "text-red-400",
  neutral: "text-neutral-300",
};

/** The conversation's last resolved approvals, newest first, with who decided and why. */
export function ApprovalHistoryPanel() {
  const conversationId = useSessionStore((s) => s.conversationId);
  const all = useApprovalStore((s) => s.resolved);
  const resolved = useMemo(() => all.filter((entry) => entry.conversationId === conversationId), [all, conversationId]);
  const shown = useMemo(() => [...resolved].sort((a, b) => b.resolvedAt - a.resolvedAt).slice(0, SHOWN), [resolved]);
  return (
    <Panel title="Approval history" meta={`${resolved.length} resolved`}>
      {shown.length === 0 ? (
        <p className="text-xs text-neutral-500">No resolved approvals yet</p>
      ) : (
        <ul className="flex flex-col gap-1 text-xs">
          {shown.map((entry) => {
            const { label, tone } = approvalDecisionLabel(entry.decision);
            const device = entry.resolvedByDevice ?? null;
            const reason = entry.reason ?? null;
            return (
              <li key={`${entry.id}-${entry.resolvedAt}`} className="flex flex-col">
                <span className="flex gap-2">
                  <span className={`font-medium ${TONE_CLASS[tone]}`}>{label}</span>
                  {device !== null && device !== "" && <span className="text-neutral-500">{device}</span>}
                </span>
                {reason !== null && reason !== "" && <span className="truncate text-neutral-500">{reason}</span>}
              </li>
            );
          })}
        </ul>
      )}
    </Panel>
  );
}
