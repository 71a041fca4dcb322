import type { CapabilityPill, Tone } from "../../lib/readiness";

const PILL_TONES: Record<Tone, string> = {
  ready: "border-emerald-500/40 bg-emerald-500/10 text-emerald-300",
  wait: "border-amber-500/40 bg-amber-500/10 text-amber-300",
  error: "border-red-500/40 bg-red-500/10 text-red-300",
  idle: "border-neutral-700 bg-surface-3 text-neutral-300",
};

/** A titled group of capability pills, or its empty text when it has none. */
export function CapabilityPills({
  title,
  pills,
  tone,
  tooltip,
  struck = false,
  empty,
}: {
  title: string;
  pills: readonly CapabilityPill[];
  tone: Tone;
  tooltip?: string;
  struck?: boolean;
  empty?: string;
}) {
  return (
    <div role="group" aria-label={title} className="space-y-1.5">
      <h4 className="text-xs font-medium text-neutral-400">{title}</h4>
      {pills.length === 0 ? (
        <p className="text-xs text-neutral-500">{empty}</p>
      ) : (
        <ul className="flex flex-wrap gap-1.5">
          {pills.map(({ name, label }) => (
            <li
              key={name}
              title={tooltip}
              className={`rounded-full border px-2 py-0.5 text-xs ${PILL_TONES[tone]} ${struck ? "line-through" : ""}`}
            >
              {label}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
