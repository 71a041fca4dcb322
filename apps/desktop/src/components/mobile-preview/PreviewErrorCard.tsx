import {
  buildFixPromptForPreviewError,
  useMobilePreviewErrorStore,
  type RetainedPreviewError,
} from "../../stores/mobile-preview-error-store";

/** One error of the phone preview, with a button that hands a fix prompt to the composer. */
export function PreviewErrorCard({ entry }: { entry: RetainedPreviewError }) {
  const dismiss = useMobilePreviewErrorStore((s) => s.dismiss);
  const setComposerDraft = useMobilePreviewErrorStore((s) => s.setComposerDraft);
  const { kind, message, stack, fingerprint } = entry.error;
  const firstFrame = stack[0];
  return (
    <div
      role="alert"
      className="flex flex-col gap-1 rounded-lg border border-red-500/40 bg-red-500/10 p-3 text-xs text-red-100"
    >
      <div className="flex items-start gap-2">
        <h3 className="min-w-0 flex-1 text-sm font-semibold">
          Preview error: {kind}
          {entry.occurrences > 1 ? `×${entry.occurrences}` : ""}
        </h3>
        <button
          type="button"
          aria-label="Dismiss preview error"
          className="rounded px-1 text-red-200 hover:bg-red-500/20"
          onClick={() => dismiss(fingerprint)}
        >
          ✕
        </button>
      </div>
      <p className="break-words">{message === "" ? "(no message)" : message}</p>
      {firstFrame === undefined ? null : <code className="truncate font-mono text-red-200/80">{firstFrame}</code>}
      <div className="flex justify-end">
        <button
          type="button"
          className="rounded-md bg-red-500/20 px-2.5 py-1 font-medium hover:bg-red-500/30"
          onClick={() => setComposerDraft(buildFixPromptForPreviewError(entry))}
        >
          Fix this →
        </button>
      </div>
    </div>
  );
}
