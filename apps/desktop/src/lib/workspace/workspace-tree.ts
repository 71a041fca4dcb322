// The sidebar's file tree, built from the flat workspace listing. The listing may leave a folder
// out while listing what lies inside it (a folder-only exclude pattern): such a folder is implied
// by its deeper entries and stands in the tree without an entry of its own.
import type { FileEntry } from "../../types/native-ipc";

export interface TreeNode {
  id: string;
  relPath: string;
  name: string;
  path: string;
  kind: FileEntry["kind"];
  /** Absent for a folder implied by deeper entries but not listed itself. */
  entry?: FileEntry;
  children: TreeNode[];
}

export interface TreeRow {
  node: TreeNode;
  depth: number;
}

const stepsOf = (relPath: string): string[] => relPath.split("/").filter((step) => step !== "");

const joinRoot = (root: string, relPath: string): string =>
  root === "" ? relPath : `${root.replace(/\/+$/, "")}/${relPath}`;

/**
 * The tree of `files` in listing order, each level sorted with folders first and then names in
 * `locale`'s collation order. `root` makes the paths of implied folders.
 */
export function buildWorkspaceTree(files: readonly FileEntry[], root: string, locale?: string): TreeNode[] {
  const nodes = new Map<string, TreeNode>();
  const roots: TreeNode[] = [];
  const parentOf = (key: string) => stepsOf(key).slice(0, -1).join("/");
  const childrenOf = (key: string): TreeNode[] => (key === "" ? roots : folder(key).children);

  function folder(key: string): TreeNode {
    const found = nodes.get(key);
    if (found !== undefined) return found;
    const name = stepsOf(key).pop() ?? key;
    const node: TreeNode = { id: key, relPath: key, name, path: joinRoot(root, key), kind: "directory", children: [] };
    nodes.set(key, node);
    childrenOf(parentOf(key)).push(node);
    return node;
  }

  for (const entry of files) {
    const key = stepsOf(entry.relPath).join("/");
    if (key === "") continue;
    const siblings = childrenOf(parentOf(key));
    const node: TreeNode = {
      id: entry.relPath,
      relPath: entry.relPath,
      name: entry.name,
      path: entry.path,
      kind: entry.kind,
      entry,
      children: nodes.get(key)?.children ?? [],
    };
    const earlier = siblings.findIndex((sibling) => stepsOf(sibling.relPath).join("/") === key);
    if (earlier !== -1) siblings.splice(earlier, 1);
    siblings.push(node);
    nodes.set(key, node);
  }
  sortLevel(roots, new Intl.Collator(locale).compare);
  return roots;
}

function sortLevel(level: TreeNode[], compare: (a: string, b: string) => number): void {
  level.sort((a, b) => {
    if (a.kind !== b.kind) return a.kind === "directory" ? -1 : 1;
    return compare(a.name, b.name);
  });
  for (const node of level) sortLevel(node.children, compare);
}

/** The ids of the top-level folders: the ones expanded whenever the tree changes. */
export function topLevelFolderIds(roots: readonly TreeNode[]): Set<string> {
  return new Set(roots.filter((node) => node.kind === "directory").map((node) => node.id));
}

/** The rows shown: nodes in tree order, children only under expanded folders. */
export function visibleRows(roots: readonly TreeNode[], expanded: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (level: readonly TreeNode[], depth: number) => {
    for (const node of level) {
      rows.push({ node, depth });
      if (node.kind === "directory" && expanded.has(node.id)) walk(node.children, depth + 1);
    }
  };
  walk(roots, 0);
  return rows;
}

/** The left indent of a row at `depth`, in rem. */
export const rowIndentRem = (depth: number): number => 0.5 + 0.75 * depth;
