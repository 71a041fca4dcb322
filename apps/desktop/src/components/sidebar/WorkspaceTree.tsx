import { useMemo, useState } from "react";

import { i18n } from "../../lib/i18n";
import { buildWorkspaceTree, rowIndentRem, topLevelFolderIds, visibleRows } from "../../lib/workspace/workspace-tree";
import type { TreeNode } from "../../lib/workspace/workspace-tree";
import { useSessionStore } from "../../stores/session-store";
import { useUIStore } from "../../stores/ui-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import type { FileEntry } from "../../types/native-ipc";
import { ChevronDownIcon, FileIcon, FolderIcon } from "../icons";

function openInEditor(entry: FileEntry) {
  const workspacePath = useWorkspaceStore.getState().workspacePath ?? useSessionStore.getState().workspace?.path ?? "";
  useUIStore.getState().setMainView("editor");
  void useWorkspaceStore.getState().openFileInEditor(workspacePath, entry);
}

/** The workspace's files as a tree; a folder row folds, a file row opens the file in the editor. */
export function WorkspaceTree() {
  const files = useWorkspaceStore((s) => s.files);
  const loading = useWorkspaceStore((s) => s.loading);
  const error = useWorkspaceStore((s) => s.error);
  const activeFilePath = useWorkspaceStore((s) => s.activeFilePath);
  const root = useWorkspaceStore((s) => s.workspacePath) ?? "";
  const locale = i18n.locale;
  const tree = useMemo(() => buildWorkspaceTree(files, root, locale), [files, root, locale]);
  // A new workspace or listing expands exactly its top-level folders again.
  const [expansion, setExpansion] = useState(() => ({ tree, open: topLevelFolderIds(tree) }));
  if (expansion.tree !== tree) setExpansion({ tree, open: topLevelFolderIds(tree) });

  const rows = visibleRows(tree, expansion.open);
  const toggle = (node: TreeNode) => {
    const open = new Set(expansion.open);
    if (!open.delete(node.id)) open.add(node.id);
    setExpansion({ tree, open });
  };

  return (
    <div className="flex flex-col text-sm">
      {error !== null && <p className="px-2 py-1 text-xs text-red-400">{error}</p>}
      {files.length === 0 && (
        <p className="px-2 py-1 text-xs text-neutral-500">
          {loading ? "Indexing workspace..." : "No files indexed yet."}
        </p>
      )}
      {rows.length > 0 && (
        <ul className="flex flex-col">
          {rows.map(({ node, depth }) => {
            const isFolder = node.kind === "directory";
            const isOpen = isFolder && expansion.open.has(node.id);
            const { entry } = node;
            return (
              <li key={node.id}>
                <button
                  type="button"
                  title={node.relPath}
                  aria-expanded={isFolder ? isOpen : undefined}
                  aria-current={node.path === activeFilePath ? "true" : undefined}
                  onClick={() => (isFolder ? toggle(node) : entry && openInEditor(entry))}
                  style={{ paddingLeft: `${rowIndentRem(depth)}rem` }}
                  className={`flex w-full items-center gap-1.5 rounded py-0.5 pr-2 text-left ${
                    node.path === activeFilePath
                      ? "bg-surface-4 text-neutral-100"
                      : "text-neutral-300 hover:bg-surface-3"
                  }`}
                >
                  {isFolder ? (
                    <>
                      <ChevronDownIcon className={`size-3 shrink-0 ${isOpen ? "" : "-rotate-90"}`} />
                      <FolderIcon className="size-3.5 shrink-0 text-neutral-500" />
                    </>
                  ) : (
                    <FileIcon className="ml-4 size-3.5 shrink-0 text-neutral-500" />
                  )}
                  <span className="truncate">{node.name}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
