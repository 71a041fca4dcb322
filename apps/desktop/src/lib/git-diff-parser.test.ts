import { describe, expect, it } from "vitest";

import { parseGitDiff } from "./git-diff-parser";

const lines = (...text: string[]) => text.join("\n");

describe("parseGitDiff file headers", () => {
  it.each([
    {
      name: "a new file",
      diff: lines("diff --git a/x b/x", "new file mode 100644", "index 0000000..e69de29", "--- /dev/null", "+++ b/x"),
      want: { changeKind: "added", displayPath: "x", oldPath: "/dev/null", newPath: "x" },
    },
    {
      name: "a deleted file",
      diff: lines("diff --git a/old.ts b/old.ts", "deleted file mode 100644", "--- a/old.ts", "+++ /dev/null"),
      want: { changeKind: "deleted", displayPath: "old.ts", oldPath: "old.ts", newPath: "/dev/null" },
    },
    {
      name: "a rename",
      diff: lines("diff --git a/a.ts b/b.ts", "similarity index 100%", "rename from a.ts", "rename to b.ts"),
      want: { changeKind: "renamed", displayPath: "b.ts", oldPath: "a.ts", newPath: "b.ts" },
    },
    {
      name: "a mode change",
      diff: lines("diff --git a/run.sh b/run.sh", "old mode 100644", "new mode 100755"),
      want: { changeKind: "mode", displayPath: "run.sh" },
    },
    {
      name: "a new binary file (binary wins over added)",
      diff: lines("diff --git a/i.png b/i.png", "new file mode 100644", "Binary files /dev/null and b/i.png differ"),
      want: { changeKind: "binary" },
    },
    {
      name: "paths holding ' b/' split at the last one",
      diff: "diff --git a/x b/y b/z",
      want: { oldPath: "x b/y", newPath: "z", displayPath: "z" },
    },
    {
      name: "a header that does not match",
      diff: "diff --git something else",
      want: { oldPath: "unknown", newPath: "unknown", displayPath: "unknown", changeKind: "modified" },
    },
  ])("$name", ({ diff, want }) => {
    const files = parseGitDiff(diff);
    expect(files).toHaveLength(1);
    expect(files[0]).toMatchObject(want);
  });

  it("keeps the extended header lines as metadata and ignores text before the first header", () => {
    const [file] = parseGitDiff(lines("garbage", "diff --git a/a b/a", "index 1..2 100644", "", "--- a/a", "+++ b/a"));
    expect(file?.metadataLines).toEqual(["index 1..2 100644"]);
  });
});

describe("parseGitDiff hunks", () => {
  const diff = lines(
    "diff --git a/f.sql b/f.sql",
    "--- a/f.sql",
    "+++ b/f.sql",
    "@@ -10,3 +10,3 @@ select",
    " a",
    "+b",
    "-c",
    " d",
    "\\ No newline at end of file",
    "",
    "@@ -40 +40 @@",
    "--- a dropped comment",
    "+++ an added comment",
  );

  it("numbers context, added and removed lines from the hunk header", () => {
    const [file] = parseGitDiff(diff);
    expect(file?.hunks[0]).toEqual({
      header: "@@ -10,3 +10,3 @@ select",
      lines: [
        { kind: "context", text: "a", oldLine: 10, newLine: 10 },
        { kind: "add", text: "b", newLine: 11 },
        { kind: "remove", text: "c", oldLine: 11 },
        { kind: "context", text: "d", oldLine: 12, newLine: 12 },
        { kind: "meta", text: "\\ No newline at end of file" },
      ],
    });
  });

  it("counts only added and removed lines, and reads '---'/'+++' inside a hunk as content", () => {
    const [file] = parseGitDiff(diff);
    expect(file).toMatchObject({ additions: 2, deletions: 2, oldPath: "f.sql", newPath: "f.sql" });
    expect(file?.hunks[1]?.lines).toEqual([
      { kind: "remove", text: "-- a dropped comment", oldLine: 40 },
      { kind: "add", text: "++ an added comment", newLine: 40 },
    ]);
  });

  it("splits several files", () => {
    const files = parseGitDiff(
      lines("diff --git a/a b/a", "@@ -1 +1 @@", "-x", "+y", "diff --git a/b b/b", "@@ -1 +1 @@"),
    );
    expect(files.map((f) => [f.displayPath, f.hunks.length, f.additions])).toEqual([
      ["a", 1, 1],
      ["b", 1, 0],
    ]);
  });
});
