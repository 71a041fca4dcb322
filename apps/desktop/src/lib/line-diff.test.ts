import { describe, expect, it } from "vitest";

import { collapseUnchanged, computeLineDiff, isDiffLine, type DiffEntry } from "./line-diff";

const lines = (count: number, prefix = "l") => Array.from({ length: count }, (_, i) => `${prefix}${i + 1}`);

// A compact form: "=text", "-text", "+text" for lines, "…N" for a hunk.
const shape = (entries: DiffEntry[]) =>
  entries.map((e) => (isDiffLine(e) ? `${{ keep: "=", add: "+", remove: "-" }[e.op]}${e.text}` : `…${e.keptLines}`));

describe("computeLineDiff", () => {
  it("keeps, removes and adds with the line numbers of each side", () => {
    expect(computeLineDiff("a\nb", "a\nc")).toEqual([
      { op: "keep", text: "a", beforeLine: 1, afterLine: 1 },
      { op: "remove", text: "b", beforeLine: 2 },
      { op: "add", text: "c", afterLine: 2 },
    ]);
  });

  it("numbers identical texts alike and has no lines for empty ones", () => {
    expect(computeLineDiff("x\ny", "x\ny")).toEqual([
      { op: "keep", text: "x", beforeLine: 1, afterLine: 1 },
      { op: "keep", text: "y", beforeLine: 2, afterLine: 2 },
    ]);
    expect(computeLineDiff("", "")).toEqual([]);
    expect(computeLineDiff("", "n")).toEqual([{ op: "add", text: "n", afterLine: 1 }]);
    expect(computeLineDiff("o", "")).toEqual([{ op: "remove", text: "o", beforeLine: 1 }]);
  });

  it("finds the common lines around insertions and removals", () => {
    const diff = computeLineDiff("a\nb\nc\nd", "a\nx\nc\nd\ne");
    expect(shape(diff)).toEqual(["=a", "-b", "+x", "=c", "=d", "+e"]);
    expect(diff.at(-1)).toEqual({ op: "add", text: "e", afterLine: 5 });
    expect(diff[3]).toEqual({ op: "keep", text: "c", beforeLine: 3, afterLine: 3 });
  });
});

describe("collapseUnchanged", () => {
  it("shows the first lines of an unchanged text and folds the rest", () => {
    const diff = computeLineDiff(lines(20).join("\n"), lines(20).join("\n"));
    expect(shape(collapseUnchanged(diff))).toEqual(["=l1", "=l2", "=l3", "…17"]);
    expect(shape(collapseUnchanged(diff.slice(0, 3)))).toEqual(["=l1", "=l2", "=l3"]);
    expect(collapseUnchanged([])).toEqual([]);
  });

  it("keeps the context around a change and folds both sides", () => {
    const after = lines(20);
    after[9] = "changed";
    const diff = computeLineDiff(lines(20).join("\n"), after.join("\n"));
    expect(shape(collapseUnchanged(diff))).toEqual([
      "…6",
      "=l7",
      "=l8",
      "=l9",
      "-l10",
      "+changed",
      "=l11",
      "=l12",
      "=l13",
      "…7",
    ]);
  });

  it("folds nothing between changes closer than twice the context", () => {
    const after = lines(10);
    after[1] = "x";
    after[6] = "y";
    const entries = collapseUnchanged(computeLineDiff(lines(10).join("\n"), after.join("\n")), 2);
    expect(shape(entries)).toEqual(["=l1", "-l2", "+x", "=l3", "=l4", "=l5", "=l6", "-l7", "+y", "=l8", "=l9", "…1"]);
  });
});
