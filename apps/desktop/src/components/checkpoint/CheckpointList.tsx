import { useEffect, useMemo, useRef, useState } from "react";

import { useCapability } from "../../hooks/use-capability";
import { failureText } from "../../lib/app/error-text";
import {
  createCheckpointOfFile,
  visibleCheckpoints,
  type CheckpointActions,
} from "../../lib/workspace/checkpoint-view";
import { workspaceIdOf, workspacePathOf } from "../../lib/workspace-identity";
import { useCheckpointStore } from "../../stores/checkpoint-store";
import { useSessionStore } from "../../stores/session-store";
import { UnavailableState } from "../capability/UnavailableState";
import { CheckpointRow } from "./CheckpointRow";

const BUTTON =
  "rounded border border-neutral-700 px-2 py-1 text-xs hover:bg-neutral-800 disabled:cursor-not-allowed disabled:opacity-50";
const INPUT = "min-w-0 flex-1 rounded border border-neutral-700 bg-surface-1 px-2 py-1 text-xs disabled:opacity-50";

export interface CheckpointListProps {
  actions: CheckpointActions;
  confirm?: (question: string) => boolean;
}

/** The gateway's file checkpoints of the open workspace, with a form to create one. */
export function CheckpointList({ actions, confirm }: CheckpointListProps) {
  const capability = useCapability("checkpoint");
  const workspace = useSessionStore((s) => s.workspace);
  const conversationId = useSessionStore((s) => s.conversationId);
  const runtimeSessionId = useSessionStore((s) => s.runtimeSessionId);
  const checkpoints = useCheckpointStore((s) => s.checkpoints);
  const workspacePath = workspacePathOf(workspace);
  const workspaceId = workspaceIdOf(workspace);
  const entries = useMemo(() => visibleCheckpoints(checkpoints, workspaceId), [checkpoints, workspaceId]);

  const [refreshing, setRefreshing] = useState(false);
  const [creating, setCreating] = useState(false);
  const creatingNow = useRef(false);
  const [error, setError] = useState<string | null>(null);
  const [path, setPath] = useState("");
  const [name, setName] = useState("");

  // The latest actions, without asking for the list again each time a new object is passed.
  const latestActions = useRef(actions);
  useEffect(() => {
    latestActions.current = actions;
  });
  useEffect(() => {
    if (!capability.available || workspacePath === null) return;
    // A failed automatic load leaves the list as it is; Refresh reports failures.
    latestActions.current.listCheckpoints().catch(() => {});
  }, [capability.available, workspacePath, conversationId, runtimeSessionId]);

  if (!capability.available) return <UnavailableState title="Checkpoints" reason={capability.reason} />;

  const refresh = async () => {
    setError(null);
    setRefreshing(true);
    try {
      await actions.listCheckpoints();
    } catch (failure) {
      setError(failureText(failure, "Checkpoint refresh failed"));
    } finally {
      setRefreshing(false);
    }
  };

  const create = async () => {
    const fileUri = path.trim();
    if (workspacePath === null || fileUri === "" || creatingNow.current) return;
    creatingNow.current = true;
    setCreating(true);
    setError(null);
    try {
      await createCheckpointOfFile(actions, workspacePath, fileUri, name.trim());
      setPath("");
      setName("");
    } catch (failure) {
      setError(failureText(failure, `Could not create checkpoint for ${fileUri}`));
    } finally {
      creatingNow.current = false;
      setCreating(false);
    }
  };

  const formDisabled = creating || workspacePath === null;
  return (
    <section aria-label="Checkpoints" className="flex flex-col gap-3">
      <header className="flex items-center justify-between">
        <h2 className="text-sm font-medium text-neutral-200">Checkpoints</h2>
        <button type="button" className={BUTTON} disabled={refreshing} onClick={() => void refresh()}>
          {refreshing ? "Refreshing…" : "Refresh"}
        </button>
      </header>
      <form
        className="flex flex-wrap items-center gap-2"
        onSubmit={(event) => {
          event.preventDefault();
          void create();
        }}
      >
        <input
          aria-label="File path"
          placeholder="src/app.ts"
          className={INPUT}
          disabled={formDisabled}
          value={path}
          onChange={(event) => setPath(event.target.value)}
        />
        <input
          aria-label="Name"
          placeholder="Before refactor"
          className={INPUT}
          disabled={formDisabled}
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
        <button type="submit" className={BUTTON} disabled={formDisabled || path.trim() === ""}>
          {creating ? "Creating…" : "Create checkpoint"}
        </button>
      </form>
      {error !== null && (
        <p role="alert" className="rounded border border-red-900/60 bg-red-950/30 px-2 py-1 text-xs text-red-300">
          {error}
        </p>
      )}
      {entries.length === 0 ? (
        <p className="text-xs text-neutral-500">No checkpoints for this workspace.</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {entries.map((entry) => (
            <CheckpointRow key={entry.id} entry={entry} actions={actions} confirm={confirm} />
          ))}
        </ul>
      )}
    </section>
  );
}
