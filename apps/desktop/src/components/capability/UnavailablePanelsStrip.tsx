import { useMemo } from "react";

import { surfaceEntries } from "../../lib/readiness";
import { useCapabilityStore } from "../../stores/capability-store";
import { ToneDot } from "./ToneDot";

/** The surfaces this desktop session can render or run, and why the others cannot. */
export function UnavailablePanelsStrip() {
  const hydrated = useCapabilityStore((s) => s.hydrated);
  const features = useCapabilityStore((s) => s.features);
  const entries = useMemo(() => surfaceEntries(features), [features]);
  return (
    <section aria-label="Surfaces" className="space-y-3 rounded-lg border border-neutral-800 bg-surface-1 p-3">
      <h3 className="text-sm font-medium text-neutral-100">Surfaces</h3>
      {!hydrated ? (
        <p className="text-sm text-neutral-500">Waiting for capability handshake…</p>
      ) : (
        <>
          <p className="text-xs text-neutral-500" title="What this Desktop session can render or execute natively.">
            Desktop runtime
          </p>
          <ul className="space-y-2">
            {entries.map((entry) => (
              <li key={entry.title} aria-label={entry.title} className="flex items-start gap-3 text-sm">
                <span className="mt-1.5">
                  <ToneDot tone={entry.active ? "ready" : "idle"} />
                </span>
                <span className="min-w-0 flex-1">
                  <span className="block text-neutral-200">{entry.title}</span>
                  <span className="block text-xs text-neutral-500">{entry.text}</span>
                </span>
                <span
                  title={entry.tooltip}
                  className={`shrink-0 text-xs ${entry.active ? "text-emerald-300" : "text-neutral-400"}`}
                >
                  {entry.status}
                </span>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
