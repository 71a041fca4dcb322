import { useId, useState } from "react";

import { CATEGORIES } from "../../lib/library/library-view";
import {
  DEFAULT_SKILL_BODY,
  EDITOR_TARGETS,
  hasEditorErrors,
  validateLocalSkill,
  type LocalSkillDraft,
} from "../../lib/library/local-skills";
import type { InstallTarget } from "../../lib/skill-library-types";

interface SkillEditorProps {
  saving: boolean;
  error: string | null;
  onSave: (input: LocalSkillDraft) => void;
  onCancel: () => void;
}

const FIELD =
  "w-full rounded-md border border-neutral-700 bg-surface-1 px-2.5 py-1.5 text-sm text-neutral-100 outline-none focus:border-brand-500";
const ERROR = "mt-1 text-xs text-red-300";

/** Writes a new skill of the user's own; checks show only after the first "Save". */
export function SkillEditor({ saving, error, onSave, onCancel }: SkillEditorProps) {
  const titleId = useId();
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [whenToUse, setWhenToUse] = useState("");
  const [category, setCategory] = useState("");
  const [targets, setTargets] = useState<InstallTarget[]>(["own"]);
  const [body, setBody] = useState(DEFAULT_SKILL_BODY);
  const [attempted, setAttempted] = useState(false);

  const errors = validateLocalSkill({ name, description, body });
  const invalid = hasEditorErrors(errors);
  const shown = attempted ? errors : { name: null, description: null, body: null };

  const save = () => {
    setAttempted(true);
    if (invalid) return;
    const trimmedWhen = whenToUse.trim();
    onSave({
      name: name.trim(),
      description: description.trim(),
      ...(trimmedWhen !== "" ? { whenToUse: trimmedWhen } : {}),
      body,
      targets: targets.length > 0 ? EDITOR_TARGETS.filter((t) => targets.includes(t)) : ["own"],
      ...(category !== "" ? { category } : {}),
    });
  };

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="flex max-h-[90vh] w-[720px] max-w-[95vw] flex-col gap-3 overflow-y-auto rounded-2xl border border-neutral-800 bg-surface-2 p-6 text-sm text-neutral-200 shadow-2xl"
      >
        <div className="flex items-center">
          <h2 id={titleId} className="text-lg font-semibold text-neutral-100">
            Create skill
          </h2>
          <button
            type="button"
            aria-label="Close editor"
            disabled={saving}
            onClick={onCancel}
            className="ml-auto rounded px-2 py-1 text-neutral-400 hover:bg-surface-3 disabled:opacity-50"
          >
            ✕
          </button>
        </div>
        <label className="block">
          <span className="mb-1 block text-neutral-300">Name</span>
          <input
            autoFocus
            className={FIELD}
            value={name}
            placeholder="e.g. tdd-red-green-refactor"
            onChange={(event) => setName(event.target.value)}
          />
          {shown.name !== null && <div className={ERROR}>{shown.name}</div>}
        </label>
        <label className="block">
          <span className="mb-1 block text-neutral-300">Description</span>
          <input
            className={FIELD}
            value={description}
            placeholder="Short description shown on cards."
            onChange={(event) => setDescription(event.target.value)}
          />
          {shown.description !== null && <div className={ERROR}>{shown.description}</div>}
        </label>
        <label className="block">
          <span className="mb-1 block text-neutral-300">When to use (optional)</span>
          <textarea
            rows={3}
            className={FIELD}
            value={whenToUse}
            placeholder="Optional trigger hint for the AI."
            onChange={(event) => setWhenToUse(event.target.value)}
          />
        </label>
        <div className="flex flex-wrap gap-6">
          <label className="block">
            <span className="mb-1 block text-neutral-300">Category</span>
            <select className={FIELD} value={category} onChange={(event) => setCategory(event.target.value)}>
              <option value="">— none —</option>
              {CATEGORIES.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </select>
          </label>
          <fieldset>
            <legend className="mb-1 text-neutral-300">Targets</legend>
            <div className="flex gap-3">
              {EDITOR_TARGETS.map((target) => (
                <label key={target} className="flex items-center gap-1.5">
                  <input
                    type="checkbox"
                    checked={targets.includes(target)}
                    onChange={() =>
                      setTargets((current) =>
                        current.includes(target) ? current.filter((t) => t !== target) : [...current, target],
                      )
                    }
                  />
                  {target.replace("_", " ")}
                </label>
              ))}
            </div>
          </fieldset>
        </div>
        <label className="block">
          <span className="mb-1 flex text-neutral-300">
            <span className="flex-1">Body (SKILL.md)</span>
            <span className="text-xs text-neutral-500">{body.length.toLocaleString()} chars · max 1 MB</span>
          </span>
          <textarea
            rows={14}
            spellCheck={false}
            className={`${FIELD} font-mono`}
            value={body}
            onChange={(event) => setBody(event.target.value)}
          />
          {shown.body !== null && <div className={ERROR}>{shown.body}</div>}
        </label>
        <div className="flex items-center gap-2">
          <span className="flex-1 text-xs text-red-300">{error}</span>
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
            disabled={saving || (attempted && invalid)}
            onClick={save}
            className="rounded-md bg-brand-500 px-3 py-1.5 text-sm font-medium text-black hover:bg-brand-400 disabled:opacity-50"
          >
            Save
          </button>
        </div>
      </div>
    </div>
  );
}
