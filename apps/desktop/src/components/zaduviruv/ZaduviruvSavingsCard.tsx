import { useState } from "react";

import { useZaduviruvSavings } from "../../hooks/use-zaduviruv-savings";
import { useZaduviruvStore } from "../../stores/zaduviruv-store";

const formatSavings = (usd: number) => (usd < 0.01 ? "$0.00" : `$${usd.toFixed(2)}`);

/**
 * What the model suggestions saved over the last 7 or 30 days. Until the new summary arrives
 * after a window change, the previous one stays under the new window's label.
 */
export function ZaduviruvSavingsCard() {
  const [windowDays, setWindowDays] = useState<7 | 30>(7);
  const [showTop, setShowTop] = useState(false);
  const enabled = useZaduviruvStore((s) => s.enabled);
  const savings = useZaduviruvStore((s) => s.savings);
  const loading = useZaduviruvStore((s) => s.savingsLoading);
  useZaduviruvSavings(windowDays);

  if (!enabled) return null;
  if (savings === null) {
    if (!loading) return null;
    return (
      <section aria-label="Cost Zaduviruv savings" className="mx-3 my-2">
        <div className="h-16 animate-pulse rounded-lg bg-surface-3" />
      </section>
    );
  }
  const count = savings.conversationCount;
  return (
    <section
      aria-label="Cost Zaduviruv savings"
      className="mx-3 my-2 rounded-lg border border-neutral-800 bg-surface-2 p-3 text-xs text-neutral-400"
    >
      <div className="flex items-center justify-between">
        <span className="text-[10px] font-semibold tracking-wide text-neutral-500 uppercase">Cost Zaduviruv</span>
        <div className="flex gap-1">
          {([7, 30] as const).map((days) => (
            <button
              key={days}
              type="button"
              aria-pressed={windowDays === days}
              onClick={() => setWindowDays(days)}
              className={`rounded px-1.5 py-0.5 ${
                windowDays === days ? "bg-surface-4 text-neutral-100" : "hover:bg-surface-3"
              }`}
            >
              {`${days}d`}
            </button>
          ))}
        </div>
      </div>
      <div className="mt-1 text-neutral-200">
        <span className="text-base font-semibold">{`${formatSavings(savings.totalSavingsUSD)} saved`}</span>{" "}
        <span className="text-neutral-500">{windowDays === 7 ? "this week" : "this month"}</span>
      </div>
      <div>{`${count} conversation${count === 1 ? "" : "s"} · vs. claude-opus-4-7 baseline`}</div>
      {savings.topSavings.length > 0 && (
        <>
          <button
            type="button"
            aria-expanded={showTop}
            onClick={() => setShowTop((was) => !was)}
            className="mt-1 text-brand-400 hover:underline"
          >
            {showTop ? "Hide top conversations" : "Show top conversations"}
          </button>
          {showTop && (
            <ul className="mt-1 space-y-0.5">
              {savings.topSavings.map((row) => (
                <li key={row.conversationId} className="flex justify-between gap-2">
                  <span className="truncate">{row.title ?? row.conversationId.slice(0, 8)}</span>
                  <span className="text-neutral-300">{formatSavings(row.savingsUSD)}</span>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </section>
  );
}
