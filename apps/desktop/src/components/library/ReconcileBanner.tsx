import { useShallow } from "zustand/react/shallow";

import { reconcileHeading, reconcileSummary, reviewSlugs } from "../../lib/reconcile";
import { useReconcileStore } from "../../stores/reconcile-store";

const BUTTON = "rounded-md border border-neutral-700 px-2.5 py-1 text-xs text-neutral-200 hover:bg-surface-3";

/**
 * The library tab's one line about the differences between the gateway's skills and this
 * device's lock file, or about a failed comparison. It changes nothing itself.
 */
export function ReconcileBanner({ onReview }: { onReview: (slugs: string[]) => void }) {
  const { status, findings, error, dismissed, dismiss } = useReconcileStore(
    useShallow((s) => ({
      status: s.status,
      findings: s.findings,
      error: s.error,
      dismissed: s.dismissed,
      dismiss: s.dismiss,
    })),
  );

  if (status === "error" && error !== null) {
    return (
      <div
        role="alert"
        className="rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-sm text-amber-200"
      >
        Reconcile failed: {error}
      </div>
    );
  }
  if (status !== "done" || dismissed || findings.length === 0) return null;

  return (
    <div
      role="status"
      className="flex flex-wrap items-center gap-3 rounded-md border border-neutral-700 bg-surface-2 px-3 py-2 text-sm"
    >
      <span className="font-medium text-neutral-100">{reconcileHeading(findings)}</span>
      <span className="text-neutral-400">{reconcileSummary(findings)}</span>
      <span className="ml-auto flex gap-2">
        <button type="button" className={BUTTON} onClick={() => onReview(reviewSlugs(findings))}>
          Review
        </button>
        <button type="button" className={BUTTON} onClick={dismiss}>
          Dismiss
        </button>
      </span>
    </div>
  );
}
