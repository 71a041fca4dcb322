import { useState } from "react";

import { MAX_GENERATION_DESCRIPTION } from "../../lib/custom-modes";
import { ModalFrame } from "./CustomModeEditor";

export interface CustomModeGeneratorProps {
  generating: boolean;
  error: string | null;
  onCancel: () => void;
  onGenerate: (input: { description: string; model?: string }) => void;
}

/** Asks for a description from which the gateway's AI drafts a custom mode. */
export function CustomModeGenerator({ generating, error, onCancel, onGenerate }: CustomModeGeneratorProps) {
  const [description, setDescription] = useState("");
  const [model, setModel] = useState("");
  const [problem, setProblem] = useState<string | null>(null);

  const generate = () => {
    const text = description.trim();
    if (text === "") return setProblem("Describe the mode you want to generate.");
    if (text.length > MAX_GENERATION_DESCRIPTION) return setProblem("Description must be 500 characters or fewer.");
    setProblem(null);
    const chosenModel = model.trim();
    onGenerate(chosenModel === "" ? { description: text } : { description: text, model: chosenModel });
  };

  return (
    <ModalFrame
      title="Generate custom mode"
      subtitle="Describe the behavior you want and Kestrovale will draft the mode for review."
      closeLabel="Close custom mode generator"
      closeDisabled={false}
      onClose={onCancel}
    >
      <label className="flex flex-col gap-1 text-xs text-neutral-400">
        Mode description
        <textarea
          rows={4}
          value={description}
          placeholder="Example: A careful reviewer mode that only reads files, explains risks first, and suggests the smallest safe patch."
          onChange={(e) => setDescription(e.target.value)}
          className="rounded-md border border-neutral-800 bg-surface-3 px-2 py-1.5 text-sm text-neutral-100"
        />
      </label>
      <label className="flex flex-col gap-1 text-xs text-neutral-400">
        Model override (optional)
        <input
          value={model}
          placeholder="claude-sonnet-4-6"
          onChange={(e) => setModel(e.target.value)}
          className="rounded-md border border-neutral-800 bg-surface-3 px-2 py-1.5 text-sm text-neutral-100"
        />
      </label>
      <div className="flex items-center justify-between gap-3">
        <p role="alert" className="text-xs text-red-400">
          {problem ?? error ?? ""}
        </p>
        <div className="flex gap-2">
          <button
            type="button"
            onClick={onCancel}
            className="rounded-md px-3 py-1.5 text-sm text-neutral-300 hover:bg-surface-3"
          >
            Cancel
          </button>
          <button
            type="button"
            disabled={generating}
            onClick={generate}
            className="rounded-md bg-sky-600 px-3 py-1.5 text-sm text-white hover:bg-sky-500 disabled:opacity-50"
          >
            {generating ? "Generating…" : "Generate draft"}
          </button>
        </div>
      </div>
    </ModalFrame>
  );
}
