import { useEffect } from "react";

import { CloseIcon } from "./icons";

export type ToastTone = "info" | "wait" | "error" | "success";

export interface ToastModel {
  id: string;
  title: string;
  detail?: string;
  tone: ToastTone;
  /** A number dismisses the toast after that many milliseconds; null or absent keeps it. */
  dismissAfterMs?: number | null;
}

const TONE_CLASSES: Record<ToastTone, { card: string; dot: string }> = {
  info: { card: "border-neutral-700 bg-surface-3 text-neutral-200", dot: "bg-neutral-400" },
  wait: {
    card: "border-amber-700/60 bg-amber-950/80 text-amber-100",
    dot: "bg-amber-400 animate-pulse motion-reduce:animate-none",
  },
  error: { card: "border-red-700/60 bg-red-950/80 text-red-100", dot: "bg-red-400" },
  success: { card: "border-emerald-700/60 bg-emerald-950/80 text-emerald-100", dot: "bg-emerald-400" },
};

function ToastCard({ toast, onDismiss }: { toast: ToastModel; onDismiss: (id: string) => void }) {
  const { id, dismissAfterMs } = toast;
  const timed = typeof dismissAfterMs === "number";
  useEffect(() => {
    if (typeof dismissAfterMs !== "number") return;
    const timer = window.setTimeout(() => onDismiss(id), dismissAfterMs);
    return () => window.clearTimeout(timer);
  }, [id, dismissAfterMs, onDismiss]);
  const tone = TONE_CLASSES[toast.tone];
  return (
    <div
      className={`pointer-events-auto flex items-start gap-2 rounded-lg border px-3 py-2 text-sm shadow-lg ${tone.card}`}
    >
      <span className={`mt-1.5 size-2 shrink-0 rounded-full ${tone.dot}`} aria-hidden="true" />
      <div className="min-w-0 flex-1">
        <div className="font-medium">{toast.title}</div>
        {toast.detail !== undefined && <div className="text-xs opacity-70">{toast.detail}</div>}
      </div>
      {!timed && (
        <button
          type="button"
          aria-label="Dismiss"
          onClick={() => onDismiss(id)}
          className="opacity-60 hover:opacity-100"
        >
          <CloseIcon className="size-3.5" />
        </button>
      )}
    </div>
  );
}

/** Shows the caller's toasts; the caller removes a toast when `onDismiss` names it. */
export function ToastStack({ toasts, onDismiss }: { toasts: ToastModel[]; onDismiss: (id: string) => void }) {
  if (toasts.length === 0) return null;
  return (
    <div
      aria-live="polite"
      className="pointer-events-none fixed top-4 right-4 z-50 flex w-80 max-w-[90vw] flex-col gap-2"
    >
      {toasts.map((toast) => (
        <ToastCard key={toast.id} toast={toast} onDismiss={onDismiss} />
      ))}
    </div>
  );
}
