import { useLibraryStore } from "../../stores/library-store";

/** The skills the agent activated in its last answer; nothing when there were none. */
export function ActiveSkillsBar() {
  const activations = useLibraryStore((s) => s.lastTurnActivations);
  if (activations.length === 0) return null;
  return (
    <div className="flex flex-wrap items-center gap-1.5 px-4 pb-1 text-xs text-neutral-400">
      <span>Activated this turn:</span>
      {activations.map((activation) => (
        <span
          key={activation.slug}
          title={activation.reason !== "" ? activation.reason : activation.slug}
          className="rounded-full border border-amber-700/50 px-2 py-0.5 font-mono text-amber-200"
        >
          ⚡ {activation.slug}
        </span>
      ))}
    </div>
  );
}
