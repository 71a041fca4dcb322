import { useState, type ReactNode } from "react";

import { draftFromForm, formFromDraft, validateCustomModeForm, type CustomModeForm } from "../../lib/custom-mode-form";
import type { CustomModeDraft } from "../../lib/custom-modes";
import { CloseIcon } from "../icons";

export interface CustomModeEditorProps {
  initial: CustomModeDraft | null;
  saving: boolean;
  error: string | null;
  onCancel: () => void;
  onSave: (draft: CustomModeDraft) => void;
  title?: string;
  subtitle?: string;
  saveLabel?: string;
  showPublicToggle?: boolean;
}

type TextField = Exclude<keyof CustomModeForm, "isPublic">;

const FIELDS: { key: TextField; label: string; placeholder: string; multiline?: boolean }[] = [
  { key: "name", label: "Name", placeholder: "Reviewer" },
  { key: "icon", label: "Icon", placeholder: "eye" },
  { key: "description", label: "Description", placeholder: "Review code before suggesting changes." },
  { key: "preferredModel", label: "Preferred model", placeholder: "claude-sonnet-4-6" },
  { key: "temperature", label: "Temperature", placeholder: "0.2" },
  { key: "maxTokens", label: "Max tokens", placeholder: "4096" },
  {
    key: "systemPrompt",
    label: "System prompt",
    placeholder: "Review code carefully and explain risks before suggesting changes.",
    multiline: true,
  },
  { key: "allowedTools", label: "Allowed tools", placeholder: "read_file, list_files" },
  { key: "deniedTools", label: "Denied tools", placeholder: "execute_command" },
  { key: "autoApprove", label: "Auto-approve tools", placeholder: "read_file" },
];

export interface ModalFrameProps {
  title: string;
  subtitle: string;
  closeLabel: string;
  closeDisabled: boolean;
  onClose: () => void;
  children: ReactNode;
}

/** A modal dialog with a heading, a line under it and a close button in its corner. */
export function ModalFrame({ title, subtitle, closeLabel, closeDisabled, onClose, children }: ModalFrameProps) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="relative flex max-h-full w-full max-w-lg flex-col gap-3 overflow-y-auto rounded-xl border border-neutral-800 bg-surface-2 p-5"
      >
        <button
          type="button"
          aria-label={closeLabel}
          disabled={closeDisabled}
          onClick={onClose}
          className="absolute top-3 right-3 rounded p-1 text-neutral-500 hover:text-neutral-200 disabled:opacity-50"
        >
          <CloseIcon className="size-4" />
        </button>
        <div>
          <h3 className="text-base font-semibold text-neutral-100">{title}</h3>
          <p className="text-sm text-neutral-400">{subtitle}</p>
        </div>
        {children}
      </div>
    </div>
  );
}

/** Creates or edits a custom mode; checks the fields from the first save on. */
export function CustomModeEditor({
  initial,
  saving,
  error,
  onCancel,
  onSave,
  title,
  subtitle = "Behavior override for Desktop Chat and Agent requests.",
  saveLabel,
  showPublicToggle = true,
}: CustomModeEditorProps) {
  const [form, setForm] = useState(() => formFromDraft(initial));
  const [triedSave, setTriedSave] = useState(false);
  const problem = triedSave ? validateCustomModeForm(form) : null;
  const heading = title ?? (initial !== null ? `Edit ${initial.name}` : "Create custom mode");
  const label = saving ? "Saving…" : (saveLabel ?? (initial !== null ? "Update mode" : "Create mode"));

  const save = () => {
    setTriedSave(true);
    if (validateCustomModeForm(form) !== null) return;
    onSave(draftFromForm(form));
  };

  return (
    <ModalFrame
      title={heading}
      subtitle={subtitle}
      closeLabel="Close custom mode editor"
      closeDisabled={saving}
      onClose={onCancel}
    >
      <div className="grid grid-cols-2 gap-3">
        {FIELDS.map((field) => (
          <label
            key={field.key}
            className={`flex flex-col gap-1 text-xs text-neutral-400 ${field.multiline ? "col-span-2" : ""}`}
          >
            {field.label}
            {field.multiline === true ? (
              <textarea
                rows={4}
                value={form[field.key]}
                placeholder={field.placeholder}
                onChange={(e) => setForm({ ...form, [field.key]: e.target.value })}
                className="rounded-md border border-neutral-800 bg-surface-3 px-2 py-1.5 text-sm text-neutral-100"
              />
            ) : (
              <input
                value={form[field.key]}
                placeholder={field.placeholder}
                onChange={(e) => setForm({ ...form, [field.key]: e.target.value })}
                className="rounded-md border border-neutral-800 bg-surface-3 px-2 py-1.5 text-sm text-neutral-100"
              />
            )}
          </label>
        ))}
      </div>
      {showPublicToggle && (
        <label className="flex items-center gap-2 text-sm text-neutral-300">
          <input
            type="checkbox"
            checked={form.isPublic}
            onChange={(e) => setForm({ ...form, isPublic: e.target.checked })}
          />
          Publish publicly after save
        </label>
      )}
      <div className="flex items-center justify-between gap-3">
        <p role="alert" className="text-xs text-red-400">
          {problem ?? error ?? ""}
        </p>
        <div className="flex gap-2">
          <button
            type="button"
            disabled={saving}
            onClick={onCancel}
            className="rounded-md px-3 py-1.5 text-sm text-neutral-300 hover:bg-surface-3 disabled:opacity-50"
          >
            Cancel
          </button>
          <button
            type="button"
            disabled={saving}
            onClick={save}
            className="rounded-md bg-sky-600 px-3 py-1.5 text-sm text-white hover:bg-sky-500 disabled:opacity-50"
          >
            {label}
          </button>
        </div>
      </div>
    </ModalFrame>
  );
}
