import { useId, useState } from "react";

import { INSTALL_TARGETS, toggleTarget } from "../../lib/library/install-targets";
import type { InstallTarget } from "../../lib/skill-library-types";
import type { DetectedAgents } from "../../types/native-ipc";

interface InstallWizardProps {
  detected: DetectedAgents;
  saving: boolean;
  onSave: (defaultTargets: InstallTarget[], askPerSkill: boolean) => void;
  onCancel: () => void;
}

/** The wizard's first selection: the own agent, and Claude Code when it was found. */
function initialSelection(detected: DetectedAgents): InstallTarget[] {
  return detected.claude_code ? ["own", "claude_code"] : ["own"];
}

/** Asked once, at the first install: the default targets, or asking per skill instead. */
export function InstallWizard({ detected, saving, onSave, onCancel }: InstallWizardProps) {
  const titleId = useId();
  // Null until the user changes the selection: until then it follows the detection, which may
  // answer after the wizard opened.
  const [chosen, setChosen] = useState<InstallTarget[] | null>(null);
  const selected = chosen ?? initialSelection(detected);
  const [askPerSkill, setAskPerSkill] = useState(false);
  const canSave = !saving && (askPerSkill || selected.length > 0);

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="w-[520px] max-w-[90vw] rounded-2xl border border-neutral-800 bg-surface-2 p-6 text-neutral-200 shadow-2xl"
      >
        <h2 id={titleId} className="text-lg font-semibold text-neutral-100">
          Where should Kestrovale install skills?
        </h2>
        <p className="mt-2 text-sm text-neutral-400">
          When you install a skill from the library, these are the default targets. Change any time in Settings →
          Library.
        </p>
        <ul className="mt-4 space-y-2">
          {INSTALL_TARGETS.map((target) => {
            const found = target.id === "own" || detected[target.id];
            return (
              <li key={target.id}>
                <label className="flex items-center gap-3 rounded-md border border-neutral-800 px-3 py-2 text-sm">
                  <input
                    type="checkbox"
                    checked={selected.includes(target.id)}
                    disabled={askPerSkill || !found}
                    onChange={() =>
                      setChosen((current) => toggleTarget(current ?? initialSelection(detected), target.id))
                    }
                  />
                  <span className="text-neutral-100">{target.wizardLabel}</span>
                  <code className="text-xs text-neutral-500">{target.folderHint}</code>
                  {target.id !== "own" && (
                    <span className={`ml-auto text-xs ${found ? "text-emerald-400" : "text-amber-300"}`}>
                      {found ? "✓ detected" : "⚠ not detected"}
                    </span>
                  )}
                </label>
              </li>
            );
          })}
        </ul>
        <label className="mt-4 flex items-center gap-2 text-sm text-neutral-300">
          <input type="checkbox" checked={askPerSkill} onChange={(event) => setAskPerSkill(event.target.checked)} />
          Ask per skill instead of using a default
        </label>
        <div className="mt-5 flex justify-end gap-2">
          <button
            type="button"
            disabled={saving}
            onClick={onCancel}
            className="rounded-md border border-neutral-700 px-3 py-1.5 text-sm text-neutral-200 hover:bg-surface-4 disabled:opacity-50"
          >
            Cancel
          </button>
          <button
            type="button"
            disabled={!canSave}
            onClick={() => onSave(askPerSkill ? [] : selected, askPerSkill)}
            className="rounded-md bg-brand-500 px-3 py-1.5 text-sm font-medium text-black hover:bg-brand-400 disabled:opacity-50"
          >
            {saving ? "Saving…" : "Save preference"}
          </button>
        </div>
      </div>
    </div>
  );
}
