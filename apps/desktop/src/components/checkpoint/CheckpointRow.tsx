import { useRef, useState } from "react";

import { failureText } from "../../lib/app/error-text";
import {
  checkpointFileLabel,
  checkpointLabel,
  deleteQuestion,
  formatTs,
  type CheckpointActions,
} from "../../lib/workspace/checkpoint-view";
import type { CheckpointEntry } from "../../stores/checkpoint-store";

type RowAction = "revert" | "rename" | "delete";

const BUTTON =
  "rounded border border-neutral-700 px-2 py-0.5 text-xs hover:bg-neutral-800 disabled:cursor-not-allowed disabled:opacity-50";

export interface CheckpointRowProps {
  entry: CheckpointEntry;
  actions: Pick<CheckpointActions, "revertCheckpoint" | "renameCheckpoint" | "deleteCheckpoint">;
  /** The page's yes/no question; true only for OK. */
  confirm?: (question: string) => boolean;
}

/** One checkpoint with its revert, rename and delete actions; one action at a time. */
export function CheckpointRow({ entry, actions, confirm = (q) => window.confirm(q) }: CheckpointRowProps) {
  const label = checkpointLabel(entry);
  const fileLabel = checkpointFileLabel(entry);
  const [busy, setBusy] = useState<RowAction | null>(null);
  const running = useRef(false);
  const [error, setError] = useState<string | null>(null);
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(entry.name ?? fileLabel);

  const run = async (action: RowAction, work: () => Promise<void>): Promise<boolean> => {
    if (running.current) return false;
    running.current = true;
    setBusy(action);
    setError(null);
    try {
      await work();
      return true;
    } catch (failure) {
      setError(failureText(failure, `Checkpoint ${action} failed`));
      return false;
    } finally {
      running.current = false;
      setBusy(null);
    }
  };

  const revert = () => void run("revert", () => actions.revertCheckpoint(entry.id));
  const save = async () => {
    const name = draft.trim();
    if (name === "") return;
    if (await run("rename", () => actions.renameCheckpoint(entry.id, name))) setEditing(false);
  };
  const openEditor = () => {
    setDraft(entry.name ?? fileLabel);
    setEditing(true);
  };
  const cancelEdit = () => {
    setDraft(entry.name ?? fileLabel);
    setEditing(false);
  };
  const remove = () => {
    if (running.current) return;
    if (!confirm(deleteQuestion(label))) return;
    void run("delete", () => actions.deleteCheckpoint(entry.id));
  };

  const created = `${entry.fileUri}\nCreated ${new Date(entry.createdAt).toLocaleString()}`;
  return (
    <li
      className={`flex flex-col gap-1 rounded-md border px-3 py-2 text-sm ${
        entry.reverted ? "border-amber-900/60 bg-amber-950/20" : "border-neutral-800"
      }`}
    >
      <div className="flex items-start gap-2">
        <div className="min-w-0 flex-1" title={created}>
          <div className="flex items-center gap-2">
            <span className="truncate font-medium text-neutral-200">{label}</span>
            {entry.reverted && (
              <span className="rounded bg-amber-900/50 px-1.5 text-[10px] text-amber-300 uppercase">Reverted</span>
            )}
          </div>
          <div className="text-xs text-neutral-500">
            {fileLabel} · {formatTs(entry.createdAt)}
          </div>
        </div>
        <div className="flex shrink-0 gap-1">
          <button type="button" className={BUTTON} disabled={busy !== null || entry.reverted === true} onClick={revert}>
            {busy === "revert" ? "Reverting…" : "Revert"}
          </button>
          <button type="button" className={BUTTON} disabled={busy !== null} onClick={openEditor}>
            Rename
          </button>
          <button type="button" className={BUTTON} disabled={busy !== null} onClick={remove}>
            {busy === "delete" ? "Deleting…" : "Delete"}
          </button>
        </div>
      </div>
      {editing && (
        <div className="flex items-center gap-2">
          <input
            aria-label="Checkpoint name"
            className="min-w-0 flex-1 rounded border border-neutral-700 bg-surface-1 px-2 py-0.5 text-xs"
            value={draft}
            onChange={(event) => setDraft(event.target.value)}
          />
          <button
            type="button"
            className={BUTTON}
            disabled={draft.trim() === "" || busy !== null}
            onClick={() => void save()}
          >
            {busy === "rename" ? "Saving…" : "Save"}
          </button>
          <button type="button" className={BUTTON} onClick={cancelEdit}>
            Cancel
          </button>
        </div>
      )}
      {error !== null && (
        <p role="alert" className="text-xs text-red-400">
          {error}
        </p>
      )}
    </li>
  );
}
