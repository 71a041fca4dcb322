import { useEffect, useState } from "react";

import { compareVersions, summarizeNotes } from "../../lib/update-checker";
import { useUpdateStore } from "../../stores/update-store";

export const AUTO_DISMISS_MS = 10_000;

/**
 * Announces a newer release once per version: the version counts as announced the moment the
 * toast first shows, so neither a remount nor a restart shows it again. It hides itself after 10
 * seconds.
 */
export function UpdateToast({ onView }: { onView: () => void }) {
  const manifest = useUpdateStore((s) => s.manifest);
  const currentVersion = useUpdateStore((s) => s.currentVersion);
  const skippedVersion = useUpdateStore((s) => s.skippedVersion);
  const lastNotifiedVersion = useUpdateStore((s) => s.lastNotifiedVersion);
  const markToastShown = useUpdateStore((s) => s.markToastShown);
  const [latched, setLatched] = useState(false);
  const [hidden, setHidden] = useState(false);

  const eligible =
    manifest !== null && manifest.version !== skippedVersion && compareVersions(manifest.version, currentVersion) === 1;
  const firstShow = eligible && manifest.version !== lastNotifiedVersion;

  // The toast stays latched once shown, though the version now counts as announced.
  if (firstShow && !latched) setLatched(true);
  useEffect(() => {
    if (firstShow) markToastShown();
  }, [firstShow, markToastShown]);

  useEffect(() => {
    if (!latched) return;
    const timer = window.setTimeout(() => setHidden(true), AUTO_DISMISS_MS);
    return () => window.clearTimeout(timer);
  }, [latched]);

  if (!(firstShow || latched) || !eligible || hidden) return null;
  return (
    <div
      role="status"
      aria-live="polite"
      className="fixed top-12 right-3 z-40 w-72 rounded-lg border border-neutral-700 bg-surface-3 p-3 text-sm text-neutral-200 shadow-lg"
    >
      <div className="font-medium text-neutral-100">Kestrovale {manifest.version} available</div>
      <p className="mt-1 line-clamp-2 text-xs text-neutral-400">{summarizeNotes(manifest.notes)}</p>
      <div className="mt-3 flex justify-end gap-2">
        <button
          type="button"
          onClick={() => setHidden(true)}
          className="rounded-md px-2 py-1 text-xs text-neutral-400 hover:text-neutral-100"
        >
          Dismiss
        </button>
        <button
          type="button"
          onClick={onView}
          className="rounded-md bg-brand-500 px-2 py-1 text-xs font-medium text-black hover:bg-brand-400"
        >
          View update
        </button>
      </div>
    </div>
  );
}
