import { useId, useState } from "react";

import { detectedTargets, INSTALL_TARGETS, inTargetOrder, toggleTarget } from "../../lib/library/install-targets";
import type { InstallTarget } from "../../lib/skill-library-types";
import type { DetectedAgents } from "../../types/native-ipc";

interface InstallTargetPickerProps {
  skillName: string;
  detected: DetectedAgents;
  onCancel: () => void;
  onConfirm: (targets: InstallTarget[]) => void;
}

/** Asks where this one install goes; it saves nothing. Starts with the detected agents chosen. */
export function InstallTargetPicker({ skillName, detected, onCancel, onConfirm }: InstallTargetPickerProps) {
  const titleId = useId();
  const [selected, setSelected] = useState<InstallTarget[]>(() => detectedTargets(detected));

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="w-[440px] max-w-[90vw] rounded-2xl border border-neutral-800 bg-surface-2 p-6 text-neutral-200 shadow-2xl"
      >
        <h2 id={titleId} className="text-lg font-semibold text-neutral-100">
          Install {skillName}
        </h2>
        <p className="mt-2 text-sm text-neutral-400">
          Choose where to install this skill. You can pick multiple targets.
        </p>
        <ul className="mt-4 space-y-2">
          {INSTALL_TARGETS.map((target) => (
            <li key={target.id}>
              <label className="flex items-center gap-3 rounded-md border border-neutral-800 px-3 py-2 text-sm">
                <input
                  type="checkbox"
                  checked={selected.includes(target.id)}
                  onChange={() => setSelected((current) => toggleTarget(current, target.id))}
                />
                <span className="text-neutral-100">{target.pickerLabel}</span>
                {detected[target.id] && <span className="ml-auto text-xs text-emerald-400">detected</span>}
              </label>
            </li>
          ))}
        </ul>
        <div className="mt-5 flex justify-end gap-2">
          <button
            type="button"
            onClick={onCancel}
            className="rounded-md border border-neutral-700 px-3 py-1.5 text-sm text-neutral-200 hover:bg-surface-4"
          >
            Cancel
          </button>
          <button
            type="button"
            disabled={selected.length === 0}
            onClick={() => onConfirm(inTargetOrder(selected))}
            className="rounded-md bg-brand-500 px-3 py-1.5 text-sm font-medium text-black hover:bg-brand-400 disabled:opacity-50"
          >
            Install
          </button>
        </div>
      </div>
    </div>
  );
}
