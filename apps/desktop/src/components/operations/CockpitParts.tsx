import type { ReactNode } from "react";

import type { HealthTone } from "../../lib/operations/git-health";
import { ToneDot } from "../capability/ToneDot";

/** The cockpit's status dot. */
export const Dot = ToneDot;

/** A bordered section with its title and an optional upper-case meta line on the right. */
export function Panel({
  title,
  meta,
  id,
  children,
}: {
  title: string;
  meta?: string;
  id?: string;
  children?: ReactNode;
}) {
  return (
    <section
      id={id}
      aria-label={title}
      className="flex scroll-mt-4 flex-col gap-3 rounded-md border border-neutral-800 p-3 text-sm"
    >
      <header className="flex items-center justify-between gap-2">
        <h3 className="font-medium">{title}</h3>
        {meta !== undefined && <span className="text-[10px] tracking-wide text-neutral-500 uppercase">{meta}</span>}
      </header>
      {children}
    </section>
  );
}

/** A counter tile; with `onJump` (only while its value is above 0) it is a button. */
export function Counter({
  label,
  value,
  tone,
  onJump,
}: {
  label: string;
  value: number;
  tone: HealthTone;
  onJump?: () => void;
}) {
  const body = (
    <>
      <span className="flex items-center gap-2 text-xs text-neutral-400">
        <Dot tone={tone} />
        {label}
      </span>
      <span className="text-2xl text-neutral-100 tabular-nums">{value}</span>
    </>
  );
  const frame = "flex flex-col items-start gap-1 rounded-md border border-neutral-800 px-3 py-2 text-left";
  if (onJump && value > 0) {
    return (
      <button
        type="button"
        title={`Jump to ${label.toLowerCase()}`}
        className={`${frame} hover:bg-neutral-800`}
        onClick={onJump}
      >
        {body}
      </button>
    );
  }
  return (
    <div role="group" aria-label={label} className={frame}>
      {body}
    </div>
  );
}

export function EmptyState({ title, detail }: { title: string; detail: string }) {
  return (
    <div className="rounded border border-dashed border-neutral-800 p-2 text-xs">
      <div className="text-neutral-300">{title}</div>
      <div className="text-neutral-500">{detail}</div>
    </div>
  );
}

/** The git error: amber notice when the folder is not a repository, else a red alert. */
export function GitErrorBox({ error, notARepo }: { error: string; notARepo: boolean }) {
  return notARepo ? (
    <p role="status" className="rounded border border-amber-500/40 bg-amber-500/10 p-2 text-xs text-amber-300">
      {error}
    </p>
  ) : (
    <p role="alert" className="rounded border border-red-500/40 bg-red-500/10 p-2 text-xs text-red-300">
      {error}
    </p>
  );
}

export const BUTTON =
  "rounded border border-neutral-700 px-2 py-0.5 text-xs hover:bg-neutral-800 disabled:cursor-not-allowed disabled:opacity-50";
