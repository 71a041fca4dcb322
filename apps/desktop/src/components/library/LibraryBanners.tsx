import { splitMessage } from "../../lib/library/library-view";

/** The library's one message, with a long "headline: details" message folded at its colon. */
export function MessageBanner({ message, onDismiss }: { message: string; onDismiss: () => void }) {
  const { headline, details } = splitMessage(message);
  return (
    <div
      role="alert"
      className="flex items-start gap-2 rounded-md border border-red-500/40 bg-red-500/10 px-3 py-2 text-sm text-red-200"
    >
      <div className="min-w-0 flex-1">
        <div>{headline}</div>
        {details !== null && (
          <details className="mt-1">
            <summary className="cursor-pointer text-xs text-red-300">Show details</summary>
            <pre className="mt-1 whitespace-pre-wrap break-words font-mono text-xs">{details}</pre>
          </details>
        )}
      </div>
      <button type="button" aria-label="Dismiss error" onClick={onDismiss} className="px-1 text-red-200">
        ×
      </button>
    </div>
  );
}

const TONES = {
  brand: "border-brand-500/40 bg-brand-500/10 text-brand-200",
  warning: "border-amber-500/40 bg-amber-500/10 text-amber-200",
};

/** A running or finished flow; a failed one is left to the message banner. */
export function ProgressBanner({
  progress,
  tone,
  onDismiss,
}: {
  progress: { phase: string; message: string };
  tone: keyof typeof TONES;
  onDismiss: () => void;
}) {
  if (progress.phase === "idle" || progress.phase === "failed") return null;
  return (
    <div role="status" className={`flex items-center gap-2 rounded-md border px-3 py-2 text-sm ${TONES[tone]}`}>
      <span className="flex-1">{progress.message}</span>
      {progress.phase === "done" && (
        <button type="button" onClick={onDismiss} className="rounded px-2 py-0.5 text-xs hover:bg-white/10">
          Dismiss
        </button>
      )}
    </div>
  );
}
