import { useState } from "react";

import { useRuntimeActions } from "../../hooks/use-runtime-actions";
import { checkpointsNewestFirst, isApprovalGranted, restoreState } from "../../lib/agent-panel";
import { failureText } from "../../lib/app/error-text";
import type { AgentEntry } from "../../stores/agent-store";
import { useApprovalStore } from "../../stores/approval-store";

type Operation = "refresh" | "requestPreview" | "dispatchPreview" | "requestApply" | "dispatchApply";

const BUTTON = "rounded border border-neutral-700 px-2 py-0.5 text-xs hover:bg-neutral-800 disabled:opacity-50";
const DANGER = "rounded border border-red-800 px-2 py-0.5 text-xs text-red-300 hover:bg-red-950 disabled:opacity-50";

/**
 * A work unit's worktree and checkpoints, with the restore of a checkpoint in two phases (preview,
 * then apply), each requested first and dispatched only once the user approved its session.
 */
export function AgentWorkspaceBlock({
  agent,
  onError,
}: {
  agent: AgentEntry;
  /** The row's error text; null clears it. */
  onError: (text: string | null) => void;
}) {
  const actions = useRuntimeActions();
  const pending = useApprovalStore((s) => s.pending);
  const resolved = useApprovalStore((s) => s.resolved);
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [operation, setOperation] = useState<Operation | null>(null);
  const [previewSession, setPreviewSession] = useState<string | null>(null);
  const [applySession, setApplySession] = useState<string | null>(null);

  const workUnitId = agent.workUnitId ?? agent.id;
  const checkpoints = checkpointsNewestFirst(agent.checkpoints ?? []);
  const selected = checkpoints.find((c) => c.id === chosenId) ?? checkpoints[0] ?? null;
  const preview = selected === null ? {} : restoreState(selected, "restorePreview");
  const apply = selected === null ? {} : restoreState(selected, "restoreApply");
  const truncated = preview.truncated === true;
  const granted = (session: string | null) => session !== null && isApprovalGranted(session, pending, resolved);
  const busy = operation !== null;

  const run = async (op: Operation, work: () => Promise<void>) => {
    if (operation !== null) return;
    setOperation(op);
    onError(null);
    try {
      await work();
    } catch (error) {
      onError(failureText(error, "Workspace operation failed"));
    } finally {
      setOperation(null);
    }
  };

  const choose = (id: string) => {
    setChosenId(id);
    setPreviewSession(null);
    setApplySession(null);
  };

  const canRequestApply =
    selected !== null &&
    preview.state === "ready_for_review" &&
    !truncated &&
    apply.state !== "applied" &&
    applySession === null;

  return (
    <div className="mt-2 rounded border border-neutral-800 p-2 text-xs" aria-label="Agent workspace">
      <div className="font-medium text-neutral-300">Workspace</div>
      {agent.worktree && (
        <div>
          Worktree: {agent.worktree.status} · {agent.worktree.branchName}
        </div>
      )}
      {agent.worktree?.failureReason && <div className="text-red-400">{agent.worktree.failureReason}</div>}
      <div>Checkpoints: {checkpoints.length}</div>
      {selected !== null && (
        <>
          <div>Selected: {selected.status}</div>
          {typeof preview.state === "string" && <div>Preview: {preview.state}</div>}
          {typeof apply.state === "string" && <div>Apply: {apply.state}</div>}
          {truncated && <div className="text-amber-400">Preview truncated</div>}
          <select
            aria-label="Select checkpoint"
            className="mt-1 rounded border border-neutral-700 bg-transparent"
            value={selected.id}
            disabled={busy}
            onChange={(event) => choose(event.target.value)}
          >
            {checkpoints.map((c) => (
              <option key={c.id} value={c.id}>
                {`${c.label ?? c.ref ?? c.id} · ${c.status}`}
              </option>
            ))}
          </select>
        </>
      )}
      <div className="mt-1 flex flex-wrap gap-1">
        <button
          type="button"
          className={BUTTON}
          disabled={busy}
          onClick={() => void run("refresh", () => actions.refreshAgentWorkspaceState(workUnitId))}
        >
          {operation === "refresh" ? "Refreshing..." : "Refresh"}
        </button>
        <button
          type="button"
          className={BUTTON}
          disabled={busy || selected === null || previewSession !== null}
          onClick={() =>
            void run("requestPreview", async () => {
              if (selected === null) return;
              const id = await actions.requestCheckpointRestorePreview(
                workUnitId,
                selected.id,
                "Desktop checkpoint restore preview",
              );
              setPreviewSession(id);
            })
          }
        >
          {operation === "requestPreview"
            ? "Requesting..."
            : previewSession !== null
              ? "Preview requested"
              : "Request preview"}
        </button>
        <button
          type="button"
          className={BUTTON}
          disabled={busy || selected === null || !granted(previewSession)}
          onClick={() =>
            void run("dispatchPreview", async () => {
              if (selected === null || previewSession === null) return;
              await actions.executeCheckpointRestorePreview(workUnitId, selected.id, previewSession);
              setPreviewSession(null);
            })
          }
        >
          {operation === "dispatchPreview" ? "Dispatching..." : "Dispatch preview"}
        </button>
        <button
          type="button"
          className={DANGER}
          disabled={busy || !canRequestApply}
          onClick={() =>
            void run("requestApply", async () => {
              if (selected === null) return;
              const id = await actions.requestCheckpointRestoreApply(
                workUnitId,
                selected.id,
                "Desktop checkpoint restore apply",
              );
              setApplySession(id);
            })
          }
        >
          {operation === "requestApply" ? "Requesting..." : applySession !== null ? "Apply requested" : "Request apply"}
        </button>
        <button
          type="button"
          className={DANGER}
          disabled={busy || selected === null || !granted(applySession)}
          onClick={() =>
            void run("dispatchApply", async () => {
              if (selected === null || applySession === null) return;
              await actions.executeCheckpointRestoreApply(workUnitId, selected.id, applySession);
              setApplySession(null);
            })
          }
        >
          {operation === "dispatchApply" ? "Dispatching..." : "Dispatch apply"}
        </button>
      </div>
    </div>
  );
}
