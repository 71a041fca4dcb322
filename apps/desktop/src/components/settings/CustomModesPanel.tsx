import { useEffect, useState } from "react";
import { useShallow } from "zustand/react/shallow";

import {
  cancelCustomModeGeneration,
  chooseCustomMode,
  confirmGeneratedMode,
  deleteCustomMode,
  duplicateCustomMode,
  generateCustomMode,
  publishCustomMode,
  saveCustomMode,
  syncCustomModesWithConnection,
} from "../../lib/custom-modes-actions";
import type { CustomModeDefinition, CustomModeDraft } from "../../lib/custom-modes";
import { useConnectionStore } from "../../stores/connection-store";
import { selectActiveCustomMode, useCustomModesStore } from "../../stores/custom-modes-store";
import { CustomModeEditor } from "./CustomModeEditor";
import { CustomModeGenerator } from "./CustomModeGenerator";

type EditorState = { kind: "new" } | { kind: "edit"; mode: CustomModeDefinition } | null;

function statusLine(state: {
  error: string | null;
  generating: boolean;
  draft: CustomModeDraft | null;
  active: CustomModeDefinition | null;
}): string {
  if (state.error !== null) return state.error;
  if (state.generating) return "Generating an AI custom-mode draft for this desktop session…";
  if (state.draft !== null) return `Draft ready: ${state.draft.name}. Review it before saving.`;
  if (state.active !== null) {
    return `${state.active.name}: ${state.active.description || "Custom behavior override active for Chat and Agent."}`;
  }
  return "Optional behavior override applied on top of Chat and Agent requests.";
}

function usageLine(usage: { inputTokens: number; outputTokens: number } | null): string {
  const base = "Review and edit the AI-generated draft before saving it as a private custom mode.";
  return usage === null ? base : `${base} ${usage.inputTokens} in / ${usage.outputTokens} out tokens.`;
}

const BUTTON =
  "rounded-md border border-neutral-800 px-2.5 py-1 text-xs text-neutral-200 hover:bg-surface-3 disabled:opacity-40";

/** Settings → Custom Modes: the active override, and creating, generating and managing modes. */
export function CustomModesPanel() {
  const status = useConnectionStore((s) => s.status);
  const state = useCustomModesStore(
    useShallow((s) => ({
      loading: s.loading,
      switching: s.switching,
      generating: s.generating,
      error: s.error,
      modes: s.modes,
      activeModeId: s.activeModeId,
      draft: s.generatedDraft,
      usage: s.generatedUsage,
    })),
  );
  const active = useCustomModesStore(selectActiveCustomMode);
  const [editor, setEditor] = useState<EditorState>(null);
  const [generatorOpen, setGeneratorOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  // The draft whose confirm or cancel is under way; an error ends that, as it ends a save.
  const [reviewBusyFor, setReviewBusyFor] = useState<CustomModeDraft | null>(null);
  const connected = status === "connected";

  useEffect(() => syncCustomModesWithConnection(status), [status]);

  const reviewBusy = reviewBusyFor !== null && reviewBusyFor === state.draft && state.error === null;

  const save = async (draft: CustomModeDraft) => {
    setSaving(true);
    const editing = editor?.kind === "edit" ? editor.mode : null;
    if (await saveCustomMode(draft, editing)) setEditor(null);
    setSaving(false);
  };

  const cancelGeneration = async () => {
    setReviewBusyFor(state.draft);
    if (!(await cancelCustomModeGeneration())) setReviewBusyFor(null);
  };

  const userMode = active !== null && !active.isBuiltIn;
  const draftWaiting = state.draft !== null;

  return (
    <div className="flex flex-col gap-3">
      <label className="flex flex-col gap-1 text-xs text-neutral-400">
        Active custom mode
        <select
          aria-label="Custom mode"
          value={state.activeModeId ?? ""}
          disabled={!connected || state.loading || state.switching}
          title={state.error ?? undefined}
          onChange={(e) => void chooseCustomMode(e.target.value)}
          className="rounded-md border border-neutral-800 bg-surface-3 px-2 py-1.5 text-sm text-neutral-100"
        >
          <option value="">{state.loading ? "Loading modes…" : "Default behavior"}</option>
          {state.modes.map((mode) => (
            <option key={mode.id} value={mode.id}>
              {mode.isBuiltIn ? `${mode.name} (built-in)` : mode.name}
            </option>
          ))}
        </select>
      </label>
      <div className="flex flex-wrap gap-2">
        <button
          type="button"
          className={BUTTON}
          disabled={state.generating || draftWaiting}
          onClick={() => setEditor({ kind: "new" })}
        >
          New
        </button>
        <button
          type="button"
          className={BUTTON}
          disabled={!connected || editor !== null || draftWaiting}
          onClick={() => setGeneratorOpen(true)}
        >
          Generate
        </button>
        {userMode && (
          <button type="button" className={BUTTON} onClick={() => setEditor({ kind: "edit", mode: active })}>
            Edit
          </button>
        )}
        <button
          type="button"
          className={BUTTON}
          disabled={active === null}
          onClick={() => active !== null && void duplicateCustomMode(active)}
        >
          Duplicate
        </button>
        {userMode && !active.isPublic && (
          <button type="button" className={BUTTON} onClick={() => void publishCustomMode(active)}>
            Publish
          </button>
        )}
        {state.generating && (
          <button type="button" className={BUTTON} onClick={() => void cancelGeneration()}>
            Cancel generate
          </button>
        )}
        {userMode && (
          <button
            type="button"
            className={BUTTON}
            onClick={() => void deleteCustomMode(active, (question) => window.confirm(question))}
          >
            Delete
          </button>
        )}
      </div>
      <div>
        <p className={`text-sm ${state.error !== null ? "text-red-400" : "text-neutral-300"}`}>
          {statusLine({ ...state, active })}
        </p>
        <p className="text-xs text-neutral-500">
          {draftWaiting
            ? "AI-generated draft"
            : active !== null
              ? `${active.isBuiltIn ? "Built-in" : "User mode"}${active.isPublic ? " · Public" : " · Private"}`
              : ""}
        </p>
      </div>
      {editor !== null && (
        <CustomModeEditor
          initial={editor.kind === "edit" ? editor.mode : null}
          saving={saving && state.error === null}
          error={state.error}
          onCancel={() => setEditor(null)}
          onSave={(draft) => void save(draft)}
        />
      )}
      {generatorOpen && !draftWaiting && (
        <CustomModeGenerator
          generating={state.generating}
          error={state.error}
          onCancel={() => setGeneratorOpen(false)}
          onGenerate={(input) => void generateCustomMode(input).then((sent) => sent && setGeneratorOpen(false))}
        />
      )}
      {state.draft !== null && (
        <CustomModeEditor
          key="review"
          initial={state.draft}
          saving={reviewBusy}
          error={state.error}
          title="Review AI-generated mode"
          subtitle={usageLine(state.usage)}
          saveLabel="Create generated mode"
          showPublicToggle={false}
          onCancel={() => void cancelGeneration()}
          onSave={(draft) => {
            setReviewBusyFor(state.draft);
            void confirmGeneratedMode(draft).then((sent) => !sent && setReviewBusyFor(null));
          }}
        />
      )}
    </div>
  );
}
