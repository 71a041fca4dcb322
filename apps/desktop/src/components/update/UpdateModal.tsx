import { useEffect, useState } from "react";

import { openerPlugin, systemTargetTriple } from "../../types/native-ipc";
import { useUpdateStore } from "../../stores/update-store";
import { MarkdownRenderer } from "../MarkdownRenderer";

const NO_NOTES = "_No release notes provided._";

function releaseDate(pubDate: string): string {
  return new Date(pubDate).toLocaleDateString(undefined, { year: "numeric", month: "long", day: "numeric" });
}

/**
 * The newer release: versions, date, notes, and the installer of this platform, which "Download"
 * opens in the system browser. Always mounted by the frame; it draws nothing while closed.
 */
export function UpdateModal({ open, onClose }: { open: boolean; onClose: () => void }) {
  const manifest = useUpdateStore((s) => s.manifest);
  const currentVersion = useUpdateStore((s) => s.currentVersion);
  const skipVersion = useUpdateStore((s) => s.skipVersion);
  const [target, setTarget] = useState<string | null>(null);

  useEffect(() => {
    let mounted = true;
    systemTargetTriple().then(
      (key) => {
        if (mounted && typeof key === "string" && key !== "") setTarget(key);
      },
      () => {},
    );
    return () => {
      mounted = false;
    };
  }, []);

  if (!open || manifest === null) return null;
  const entry = target !== null && Object.hasOwn(manifest.platforms, target) ? manifest.platforms[target] : undefined;

  // Opened by the opener itself: when it fails the dialog stays, with no window opened instead.
  const download = () => {
    if (entry === undefined) return;
    openerPlugin.openUrl(entry.url).then(onClose, () => {});
  };

  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/60"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="update-modal-title"
        className="w-[480px] max-w-[90vw] rounded-2xl border border-neutral-800 bg-surface-2 p-6 text-neutral-200 shadow-2xl"
      >
        <div className="flex items-start justify-between">
          <h2 id="update-modal-title" className="text-lg font-semibold text-neutral-100">
            Update available
          </h2>
          <button
            type="button"
            aria-label="Close"
            onClick={onClose}
            className="text-lg leading-none text-neutral-500 hover:text-neutral-200"
          >
            ×
          </button>
        </div>
        <p className="mt-2 text-sm text-neutral-300">
          Kestrovale {currentVersion} → <span className="font-semibold text-brand-400">{manifest.version}</span>
        </p>
        <p className="mt-1 text-xs text-neutral-500">Released {releaseDate(manifest.pub_date)}</p>
        <div className="mt-4 max-h-60 overflow-y-auto rounded-lg border border-neutral-800 bg-surface-1 p-3">
          <MarkdownRenderer>{manifest.notes === "" ? NO_NOTES : manifest.notes}</MarkdownRenderer>
        </div>
        {entry === undefined && (
          <p role="alert" className="mt-3 text-xs text-amber-300">
            No installer available for your platform yet ({target ?? "unknown"}).
          </p>
        )}
        <div className="mt-5 flex items-center justify-end gap-2">
          <button
            type="button"
            onClick={() => {
              skipVersion(manifest.version);
              onClose();
            }}
            className="mr-auto rounded-md px-3 py-1.5 text-sm text-neutral-400 hover:text-neutral-100"
          >
            Skip this version
          </button>
          <button
            type="button"
            onClick={onClose}
            className="rounded-md border border-neutral-700 px-3 py-1.5 text-sm text-neutral-200 hover:bg-surface-4"
          >
            Remind me later
          </button>
          <button
            type="button"
            onClick={download}
            disabled={entry === undefined}
            className="rounded-md bg-brand-500 px-3 py-1.5 text-sm font-medium text-black hover:bg-brand-400 disabled:opacity-50"
          >
            Download
          </button>
        </div>
      </div>
    </div>
  );
}
