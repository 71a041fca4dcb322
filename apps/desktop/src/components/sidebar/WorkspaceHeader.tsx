import { useCallback, useRef, useState } from "react";

import { useMenuDismiss } from "../../hooks/use-menu-dismiss";
import { otherRecentWorkspaces } from "../../lib/app/sidebar";
import { switchWorkspace } from "../../lib/workspace/switch-workspace";
import { useSessionStore } from "../../stores/session-store";
import { useUIStore } from "../../stores/ui-store";
import { workspaceOpen } from "../../types/native-ipc";
import { BrandMark } from "../BrandMark";
import { ChevronDownIcon, FolderIcon, SettingsIcon } from "../icons";

const ITEM = "flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-surface-4";

/** The open workspace, with a menu to switch to a recent one or pick another folder. */
export function WorkspaceHeader() {
  const workspace = useSessionStore((s) => s.workspace);
  const recent = useSessionStore((s) => s.recentWorkspaces);
  const setMainView = useUIStore((s) => s.setMainView);
  const [open, setOpen] = useState(false);
  const [picking, setPicking] = useState(false);
  const owner = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useMenuDismiss(open, owner, close);

  const others = otherRecentWorkspaces(recent, workspace);

  const pickFolder = async () => {
    setPicking(true);
    try {
      const picked = await workspaceOpen();
      if (picked !== null) switchWorkspace(picked);
    } catch {
      // A picker that cannot open changes nothing.
    } finally {
      setPicking(false);
      close();
    }
  };

  return (
    <div ref={owner} className="relative px-2 pt-2">
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        title={workspace === null ? undefined : `${workspace.name}\n${workspace.path}`}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center gap-2 rounded-lg px-2 py-2 text-left hover:bg-surface-3"
      >
        <BrandMark size="sm" />
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm font-medium text-neutral-100">
            {workspace?.name ?? "No workspace"}
          </span>
          <span className="block truncate text-xs text-neutral-500">{workspace?.path ?? "Pick a folder to start"}</span>
        </span>
        <ChevronDownIcon className="size-4 shrink-0 text-neutral-500" />
      </button>
      {open && (
        <div
          role="menu"
          aria-label="Workspace"
          className="absolute inset-x-2 top-full z-30 mt-1 rounded-lg border border-neutral-800 bg-surface-2 p-1 shadow-xl"
        >
          {others.length > 0 && (
            <>
              <div role="group" aria-labelledby="sidebar-recent-workspaces">
                <div id="sidebar-recent-workspaces" className="kv-section-label px-2 py-1">
                  Recent workspaces
                </div>
                {others.map((w) => (
                  <button
                    key={w.path}
                    type="button"
                    role="menuitem"
                    title={`${w.name}\n${w.path}`}
                    onClick={() => {
                      switchWorkspace(w);
                      close();
                    }}
                    className={ITEM}
                  >
                    <FolderIcon className="size-4 shrink-0 text-neutral-500" />
                    <span className="min-w-0 flex-1">
                      <span className="block truncate text-neutral-100">{w.name}</span>
                      <span className="block truncate text-xs text-neutral-500">{w.path}</span>
                    </span>
                  </button>
                ))}
              </div>
              <div role="separator" className="my-1 border-t border-neutral-800" />
            </>
          )}
          <button
            type="button"
            role="menuitem"
            disabled={picking}
            onClick={() => void pickFolder()}
            className={`${ITEM} text-neutral-200 disabled:opacity-60`}
          >
            <FolderIcon className="size-4 shrink-0 text-neutral-500" />
            {picking ? "Opening picker…" : "Open another folder…"}
          </button>
          <div role="separator" className="my-1 border-t border-neutral-800" />
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setMainView("settings");
              close();
            }}
            className={`${ITEM} text-neutral-200`}
          >
            <SettingsIcon className="size-4 shrink-0 text-neutral-500" />
            Settings
          </button>
        </div>
      )}
    </div>
  );
}
