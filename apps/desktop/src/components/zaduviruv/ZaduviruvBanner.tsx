import { useState } from "react";

import type { PreflightEstimate } from "../../stores/zaduviruv-store";
import { GuardianRiskChip } from "../approvals/GuardianRiskChip";

const usd = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value.toFixed(3) : "—");

/**
 * The Pilot view of an estimate: the suggested model, its cost and risk, "Approve & Send", and
 * the cheaper alternatives. Fields the gateway left out show as "—" or are skipped.
 */
export function ZaduviruvBanner({
  estimate,
  onAccept,
  onPick,
}: {
  estimate: PreflightEstimate;
  onAccept: () => void;
  onPick: (provider: string, model: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const range = Array.isArray(estimate.estimatedCostRangeUSD) ? estimate.estimatedCostRangeUSD : null;
  const alternatives = Array.isArray(estimate.alternatives) ? estimate.alternatives : [];
  const confidence = typeof estimate.confidence === "number" ? Math.round(estimate.confidence * 100) : null;
  return (
    <section
      aria-label="Cost Zaduviruv"
      className="rounded-lg border border-brand-500/30 bg-brand-500/5 px-3 py-2 text-xs text-neutral-300"
    >
      <div className="flex flex-wrap items-center gap-2">
        <span className="text-[10px] font-semibold tracking-wide text-brand-400 uppercase">Suggested</span>
        <span className="font-medium text-neutral-100">{estimate.suggested?.model ?? "—"}</span>
        <span>{`· est. $${usd(estimate.estimatedCostUSD)}`}</span>
        {range !== null && <span className="text-neutral-500">{`($${usd(range[0])} – $${usd(range[1])})`}</span>}
      </div>
      <div className="mt-1 flex flex-wrap items-center gap-2 text-neutral-400">
        <span>
          {`Risk: ${estimate.riskLevel ?? "—"}`}
          {confidence !== null && ` · ${confidence}% confidence`}
        </span>
        {estimate.guardianHint !== undefined && <GuardianRiskChip hint={estimate.guardianHint} />}
      </div>
      <div className="mt-2 flex items-center gap-2">
        <button
          type="button"
          onClick={onAccept}
          className="rounded-md bg-brand-500 px-2.5 py-1 font-medium text-white hover:bg-brand-400"
        >
          Approve & Send
        </button>
        {alternatives.length > 0 && (
          <button
            type="button"
            aria-expanded={open}
            onClick={() => setOpen((was) => !was)}
            className="rounded-md border border-neutral-700 px-2.5 py-1 hover:bg-surface-3"
          >
            {`Use other ${open ? "▴" : "▾"}`}
          </button>
        )}
      </div>
      {open && alternatives.length > 0 && (
        <ul className="mt-2 space-y-1">
          {alternatives.map((alternative) => (
            <li key={`${alternative.provider}/${alternative.model}`}>
              <button
                type="button"
                onClick={() => onPick(alternative.provider, alternative.model)}
                className="flex w-full justify-between gap-3 rounded px-2 py-1 text-left hover:bg-surface-3"
              >
                <span className="text-neutral-200">{alternative.model}</span>
                <span className="text-neutral-500">{alternative.delta}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
