import { useState } from "react";

import {
  todoKey,
  useContextStore,
  type SelectedWorkspaceFile,
  type SelectedWorkspaceTodo,
} from "../../stores/context-store";

/** A workspace listing entry as the workspace store holds it. */
export interface PickerWorkspaceEntry extends SelectedWorkspaceFile {
  kind: "file" | "directory";
}

const MAX_FILES = 80;
const MAX_TODOS = 5;

const BUTTON = "rounded border border-neutral-700 px-2 py-0.5 text-xs hover:bg-neutral-800 disabled:opacity-50";
const FOOTER = [
  "Selected context is sent through the Desktop chat payload and prompt body; it does not",
  "depend on VSCode editor selection or open editor state.",
].join(" ");

/** The indexed files whose relative path contains the filter, at most 80. */
function candidateFiles(entries: readonly PickerWorkspaceEntry[], filter: string): PickerWorkspaceEntry[] {
  const needle = filter.trim().toLowerCase();
  return entries
    .filter((entry) => entry.kind === "file" && entry.relPath.toLowerCase().includes(needle))
    .slice(0, MAX_FILES);
}

/** The riskiest TODO items, at most five. */
function candidateTodos(todos: readonly SelectedWorkspaceTodo[]): SelectedWorkspaceTodo[] {
  return [...todos].sort((a, b) => (b.riskScore ?? 0) - (a.riskScore ?? 0)).slice(0, MAX_TODOS);
}

function Empty({ title, detail }: { title: string; detail: string }) {
  return (
    <div className="rounded border border-dashed border-neutral-800 p-2 text-xs">
      <div className="text-neutral-300">{title}</div>
      <div className="text-neutral-500">{detail}</div>
    </div>
  );
}

function Dot({ on }: { on: boolean }) {
  return <span aria-hidden="true" className={`kv-dot ${on ? "kv-dot--ready" : "kv-dot--idle"}`} />;
}

/**
 * The workspace files and TODO items the user picks as context for the chat and for spawned
 * background agents. The listing and the TODO items come from the workspace and TODO stores
 * through the host; the pick itself lives in the context store.
 */
export function ContextPicker({
  entries,
  todos,
  workspaceOpen,
  indexing,
  error,
  onIndexFiles,
}: {
  entries: readonly PickerWorkspaceEntry[];
  todos: readonly SelectedWorkspaceTodo[];
  workspaceOpen: boolean;
  /** The workspace store is loading its listing. */
  indexing: boolean;
  /** The workspace store's error, when it has one. */
  error: string | null;
  /** Refreshes the workspace listing (to a depth of 8). */
  onIndexFiles: () => void;
}) {
  const selectedFiles = useContextStore((s) => s.selectedFiles);
  const selectedTodos = useContextStore((s) => s.selectedTodos);
  const [filter, setFilter] = useState("");
  const files = candidateFiles(entries, filter);
  const topTodos = candidateTodos(todos);
  const selectedCount = selectedFiles.length + selectedTodos.length;
  const selectedTodoKeys = new Set(selectedTodos.map(todoKey));

  return (
    <section
      aria-label="Context picker"
      className="flex flex-col gap-2 rounded-md border border-neutral-800 p-3 text-sm"
    >
      <header className="flex items-center justify-between">
        <h3 className="font-medium">Context picker</h3>
        <span className="text-xs text-neutral-500">{`${selectedCount} selected`}</span>
      </header>
      <div className="flex gap-1">
        <input
          className="min-w-0 flex-1 rounded border border-neutral-700 bg-transparent px-2 text-xs"
          placeholder="Filter workspace files"
          value={filter}
          disabled={!workspaceOpen}
          onChange={(event) => setFilter(event.target.value)}
        />
        <button type="button" className={BUTTON} disabled={!workspaceOpen || indexing} onClick={onIndexFiles}>
          {indexing ? "Indexing..." : "Index files"}
        </button>
        <button
          type="button"
          className={BUTTON}
          disabled={selectedCount === 0}
          onClick={() => useContextStore.getState().clear()}
        >
          Clear
        </button>
      </div>
      {error && (
        <p role="alert" className="text-xs text-red-400">
          {error}
        </p>
      )}
      <h4 className="text-xs font-medium text-neutral-300">Workspace files</h4>
      {files.length === 0 ? (
        <Empty
          title={workspaceOpen ? "No indexed files" : "No workspace open"}
          detail="Index the workspace, then select files to send as Desktop-owned context."
        />
      ) : (
        <ul className="flex max-h-64 flex-col overflow-y-auto text-xs" aria-label="Workspace files">
          {files.map((file) => {
            const on = selectedFiles.some((f) => f.relPath === file.relPath);
            return (
              <li key={file.relPath}>
                <button
                  type="button"
                  aria-pressed={on}
                  className="flex w-full items-center gap-2 px-1 py-0.5 text-left hover:bg-neutral-800"
                  onClick={() =>
                    useContextStore.getState().toggleFile({ path: file.path, relPath: file.relPath, name: file.name })
                  }
                >
                  <Dot on={on} />
                  <span className="truncate font-mono">{file.relPath}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <h4 className="text-xs font-medium text-neutral-300">TODO context</h4>
      {topTodos.length === 0 ? (
        <Empty title="No TODO context" detail="Run a TODO scan to make high-signal work items selectable here." />
      ) : (
        <ul className="flex flex-col text-xs" aria-label="TODO context">
          {topTodos.map((todo) => {
            const key = todoKey(todo);
            const on = selectedTodoKeys.has(key);
            return (
              <li key={key}>
                <button
                  type="button"
                  aria-pressed={on}
                  className="flex w-full items-start gap-2 px-1 py-0.5 text-left hover:bg-neutral-800"
                  onClick={() => useContextStore.getState().toggleTodo(todo)}
                >
                  <Dot on={on} />
                  <span className="min-w-0">
                    <span className="block font-mono">{`${todo.relativePath ?? todo.fileUri}:${todo.line}`}</span>
                    <span className="line-clamp-2 text-neutral-400">{todo.text}</span>
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <p className="text-xs text-neutral-500">{FOOTER}</p>
    </section>
  );
}
