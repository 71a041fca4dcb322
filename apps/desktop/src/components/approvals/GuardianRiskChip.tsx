import { useState } from "react";

import type { ApprovalRiskHint } from "../../stores/approval-store";

const LEVELS = {
  medium: { label: "Medium risk", chip: "border-amber-500/40 bg-amber-500/10 text-amber-300" },
  high: { label: "High risk", chip: "border-red-500/40 bg-red-500/10 text-red-300" },
} as const;

/** The Guardian's risk verdict on a tool call; a low risk shows nothing. */
export function GuardianRiskChip({ hint }: { hint: ApprovalRiskHint }) {
  const [open, setOpen] = useState(false);
  if (hint.riskLevel !== "medium" && hint.riskLevel !== "high") return null;
  const { label, chip } = LEVELS[hint.riskLevel];
  const hasReasons = hint.riskReasons.length > 0;
  const name = `Guardian ${label}${hasReasons ? " — show reasons" : ""}`;
  const chipClass = `inline-flex items-center rounded-full border px-2 py-0.5 text-xs font-medium ${chip}`;

  if (!hasReasons) {
    return (
      <span role="note" aria-label={name} className={chipClass}>
        {label}
      </span>
    );
  }
  return (
    <span className="relative inline-flex">
      <button
        type="button"
        aria-label={name}
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
        className={`${chipClass} hover:brightness-125`}
      >
        {label}
      </button>
      {open && (
        <div className="absolute top-full left-0 z-20 mt-1 w-72 rounded-lg border border-neutral-800 bg-surface-3 p-3 text-xs shadow-lg">
          <ul className="space-y-2">
            {hint.riskReasons.map((reason, index) => (
              <li key={`${reason.code}-${index}`}>
                <div className="text-neutral-200">{reason.message}</div>
                {reason.evidence !== undefined && (
                  <div className="mt-0.5 font-mono break-all text-neutral-400">{reason.evidence}</div>
                )}
                <div className="mt-0.5 text-neutral-500">{reason.code}</div>
              </li>
            ))}
          </ul>
          <div className="mt-2 border-t border-neutral-800 pt-2 text-neutral-400">
            {`Source: ${hint.source} · confidence ${Math.round(hint.confidence * 100)}%`}
          </div>
        </div>
      )}
    </span>
  );
}
