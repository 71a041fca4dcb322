import { useEffect, useMemo } from "react";

import { onPreviewErrorDetected } from "../../lib/mobile-preview-error-bridge";
import { useMobilePreviewErrorStore } from "../../stores/mobile-preview-error-store";
import { useMobilePreviewStore } from "../../stores/mobile-preview-store";
import { PreviewErrorCard } from "./PreviewErrorCard";

export interface PreviewErrorPanelProps {
  /** Shows only the selected project's errors while one is selected; on by default. */
  filterBySelectedProject?: boolean;
}

/** The errors that the preview window detected, as cards above the chat composer. */
export function PreviewErrorPanel({ filterBySelectedProject = true }: PreviewErrorPanelProps) {
  const errors = useMobilePreviewErrorStore((s) => s.errors);
  const selectedRoot = useMobilePreviewStore((s) => s.selectedProjectRoot);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let live = true;
    onPreviewErrorDetected((event) => useMobilePreviewErrorStore.getState().ingest(event)).then(
      (unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      },
      () => {},
    );
    return () => {
      live = false;
      stop?.();
    };
  }, []);

  const visible = useMemo(
    () =>
      filterBySelectedProject && selectedRoot !== null && selectedRoot !== ""
        ? errors.filter((entry) => entry.projectRoot === selectedRoot)
        : errors,
    [errors, selectedRoot, filterBySelectedProject],
  );
  if (visible.length === 0) return null;
  return (
    <div className="flex flex-col gap-2">
      {visible.map((entry) => (
        <PreviewErrorCard key={entry.error.fingerprint} entry={entry} />
      ))}
    </div>
  );
}
