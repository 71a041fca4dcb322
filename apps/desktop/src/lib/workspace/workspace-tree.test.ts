import { describe, expect, it } from "vitest";

import type { FileEntry } from "../../types/native-ipc";
import { buildWorkspaceTree, rowIndentRem, topLevelFolderIds, visibleRows, type TreeNode } from "./workspace-tree";

const entry = (
  relPath: string,
  kind: FileEntry["kind"] = "file",
  name = relPath.split("/").pop() ?? "",
): FileEntry => ({
  path: `/w/${relPath}`,
  relPath,
  name,
  kind,
  size: kind === "file" ? 1 : null,
  mtime: 0,
});

/** The tree as indented lines, "+" before a node without an entry of its own. */
function outline(files: FileEntry[], locale = "en"): string[] {
  const roots = buildWorkspaceTree(files, "/w", locale);
  const folders = (level: TreeNode[]): string[] =>
    level.flatMap((n) => (n.kind === "directory" ? [n.id, ...folders(n.children)] : []));
  return visibleRows(roots, new Set(folders(roots))).map(
    ({ node, depth }) => `${"  ".repeat(depth)}${node.entry ? "" : "+"}${node.name}`,
  );
}

describe("workspace tree", () => {
  it("implies unlisted folders from deeper entries, with their paths under the root", () => {
    const roots = buildWorkspaceTree([entry("docs/a/b.md"), entry("z.txt")], "/w/", "en");
    expect(outline([entry("docs/a/b.md"), entry("z.txt")])).toEqual(["+docs", "  +a", "    b.md", "z.txt"]);
    expect(roots[0]).toMatchObject({ id: "docs", path: "/w/docs", kind: "directory" });
    expect(roots[0]).not.toHaveProperty("entry");
  });

  it("lets a listed folder take over the children of the folder implied before it", () => {
    const files = [entry("src/a.ts"), entry("src", "directory"), entry("src/b.ts")];
    expect(outline(files)).toEqual(["src", "  a.ts", "  b.ts"]);
  });

  it("replaces an earlier entry of the same path", () => {
    expect(outline([entry("a.md", "file", "old"), entry("a.md", "file", "new")])).toEqual(["new"]);
  });

  it("puts folders first at every level, then names in the locale's order", () => {
    const files = [entry("b.ts"), entry("Z", "directory"), entry("a", "directory"), entry("Z/y.ts"), entry("Z/x")];
    files.push(entry("Z/k", "directory"), entry("ä.ts"), entry("B.ts"));
    expect(outline(files)).toEqual(["a", "Z", "  k", "  x", "  y.ts", "ä.ts", "b.ts", "B.ts"]);
    expect(outline([entry("ä"), entry("z")], "sv")).toEqual(["z", "ä"]);
  });

  it("ignores empty steps of a path", () => {
    expect(outline([entry("docs//a.md")])).toEqual(["+docs", "  a.md"]);
  });

  it("expands the top-level folders and shows children only under expanded folders", () => {
    const roots = buildWorkspaceTree([entry("src/lib/x.ts"), entry("src/a.ts"), entry("README.md")], "/w", "en");
    const open = topLevelFolderIds(roots);
    expect([...open]).toEqual(["src"]);
    expect(visibleRows(roots, open).map((r) => [r.node.name, r.depth])).toEqual([
      ["src", 0],
      ["lib", 1],
      ["a.ts", 1],
      ["README.md", 0],
    ]);
    expect([0, 1, 2].map(rowIndentRem)).toEqual([0.5, 1.25, 2]);
  });
});
