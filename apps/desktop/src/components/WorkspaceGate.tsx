import { useEffect, useRef } from "react";

import { useWorkspacePicker } from "../hooks/use-workspace-picker";
import { switchWorkspace } from "../lib/workspace/switch-workspace";
import { useSessionStore } from "../stores/session-store";
import { FolderIcon } from "./icons";

const NOTES = [
  {
    title: "Your choice is remembered",
    text: "The workspace reopens on the next launch and can be changed from the sidebar.",
  },
  {
    title: "Runtime boots locally",
    text: "Once a folder is selected, the desktop starts a workspace runtime and hands off to the gateway.",
  },
  {
    title: "Desktop is its own surface",
    text: "Sessions from other clients do not cross over here unless you hand them off.",
  },
];

/** Asks for the workspace folder while none is chosen. */
export function WorkspaceGate() {
  const hasWorkspace = useSessionStore((s) => s.workspace !== null);
  const recent = useSessionStore((s) => s.recentWorkspaces);
  const { picking, message, pick } = useWorkspacePicker();

  // With nothing to offer, the picker opens by itself, once.
  const openedOnce = useRef(false);
  useEffect(() => {
    if (openedOnce.current) return;
    openedOnce.current = true;
    if (!hasWorkspace && recent.length === 0) void pick();
  }, [hasWorkspace, recent.length, pick]);

  return (
    <div className="flex h-full w-full items-center justify-center overflow-y-auto p-8">
      <div className="w-full max-w-xl">
        <div className="kv-section-label text-neutral-500">Step 1 · Desktop session</div>
        <h1 className="mt-2 text-2xl font-semibold text-neutral-100">Choose a workspace</h1>
        <p className="mt-3 text-sm text-neutral-400">
          Kestrovale Desktop opens one workspace at a time. Pick the folder you want to work on — its runtime, chat
          history, and skill library stay scoped to that project.
        </p>
        <button
          type="button"
          onClick={() => void pick()}
          disabled={picking}
          className="mt-6 flex items-center gap-2 rounded-lg bg-neutral-100 px-4 py-2 text-sm font-medium text-black disabled:opacity-60"
        >
          <FolderIcon className="size-4" />
          {picking ? "Opening workspace picker…" : "Choose workspace"}
        </button>
        <p className="mt-2 text-xs text-neutral-500">A native folder picker will open.</p>
        {message !== null && (
          <p role="alert" className="mt-3 text-sm text-amber-300">
            {message}
          </p>
        )}
        {recent.length > 0 && (
          <section className="mt-8">
            <h2 className="kv-section-label text-neutral-500">Recent workspaces</h2>
            <ul className="mt-2 space-y-1">
              {recent.map((w) => (
                <li key={w.path}>
                  <button
                    type="button"
                    onClick={() => switchWorkspace(w)}
                    className="flex w-full items-center gap-3 rounded-lg border border-neutral-800 px-3 py-2 text-left hover:bg-surface-3"
                  >
                    <FolderIcon className="size-4 shrink-0 text-neutral-500" />
                    <span className="min-w-0 flex-1">
                      <span className="block truncate text-sm text-neutral-100">{w.name}</span>
                      <span className="block truncate text-xs text-neutral-500">{w.path}</span>
                    </span>
                    <span className="text-xs text-neutral-400">Open</span>
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}
        <ul className="mt-8 grid gap-3 sm:grid-cols-3">
          {NOTES.map((note) => (
            <li key={note.title} className="rounded-lg border border-neutral-900 p-3">
              <div className="text-xs font-medium text-neutral-200">{note.title}</div>
              <div className="mt-1 text-xs text-neutral-500">{note.text}</div>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
