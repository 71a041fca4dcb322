// A line diff for previews of file changes, and the folding of long unchanged stretches. The
// longest-common-subsequence table costs time and memory in the product of the line counts, which
// suits preview texts only.

export interface DiffLine {
  op: "keep" | "add" | "remove";
  text: string;
  /** 1-based line in the old text; absent for an added line. */
  beforeLine?: number;
  /** 1-based line in the new text; absent for a removed line. */
  afterLine?: number;
}

export interface DiffHunk {
  kind: "hunk";
  keptLines: number;
}

export type DiffEntry = DiffLine | DiffHunk;

export const isDiffLine = (entry: DiffEntry): entry is DiffLine => "op" in entry;

const linesOf = (text: string): string[] => (text === "" ? [] : text.split("\n"));

function numbered(ops: { op: DiffLine["op"]; text: string }[]): DiffLine[] {
  let before = 0;
  let after = 0;
  return ops.map(({ op, text }) => {
    if (op !== "add") before += 1;
    if (op !== "remove") after += 1;
    if (op === "add") return { op, text, afterLine: after };
    if (op === "remove") return { op, text, beforeLine: before };
    return { op, text, beforeLine: before, afterLine: after };
  });
}

/** The lines of `before` and `after` as kept, removed and added lines, removals first on ties. */
export function computeLineDiff(before: string, after: string): DiffLine[] {
  if (before === after) return numbered(linesOf(before).map((text) => ({ op: "keep", text })));
  const a = linesOf(before);
  const b = linesOf(after);
  const width = b.length + 1;
  // table[i * width + j]: the common subsequence length of a[i..] and b[j..].
  const table = new Uint32Array((a.length + 1) * width);
  for (let i = a.length - 1; i >= 0; i -= 1) {
    for (let j = b.length - 1; j >= 0; j -= 1) {
      table[i * width + j] =
        a[i] === b[j]
          ? (table[(i + 1) * width + j + 1] ?? 0) + 1
          : Math.max(table[(i + 1) * width + j] ?? 0, table[i * width + j + 1] ?? 0);
    }
  }
  const ops: { op: DiffLine["op"]; text: string }[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) {
      ops.push({ op: "keep", text: a[i] ?? "" });
      i += 1;
      j += 1;
    } else if ((table[(i + 1) * width + j] ?? 0) >= (table[i * width + j + 1] ?? 0)) {
      ops.push({ op: "remove", text: a[i] ?? "" });
      i += 1;
    } else {
      ops.push({ op: "add", text: b[j] ?? "" });
      j += 1;
    }
  }
  for (; i < a.length; i += 1) ops.push({ op: "remove", text: a[i] ?? "" });
  for (; j < b.length; j += 1) ops.push({ op: "add", text: b[j] ?? "" });
  return numbered(ops);
}

/**
 * The lines within `context` lines of a change, with every other stretch folded into a hunk that
 * counts it. Without any change: the first `context` lines and one hunk for the rest.
 */
export function collapseUnchanged(lines: readonly DiffLine[], context = 3): DiffEntry[] {
  if (lines.length === 0) return [];
  const changed = lines.flatMap((line, index) => (line.op === "keep" ? [] : [index]));
  if (changed.length === 0) {
    const shown: DiffEntry[] = lines.slice(0, context);
    if (lines.length > context) shown.push({ kind: "hunk", keptLines: lines.length - context });
    return shown;
  }
  const marked = new Array<boolean>(lines.length).fill(false);
  for (const index of changed) {
    for (let k = Math.max(0, index - context); k <= Math.min(lines.length - 1, index + context); k += 1) {
      marked[k] = true;
    }
  }
  const entries: DiffEntry[] = [];
  let folded = 0;
  lines.forEach((line, index) => {
    if (!marked[index]) {
      folded += 1;
      return;
    }
    if (folded > 0) entries.push({ kind: "hunk", keptLines: folded });
    folded = 0;
    entries.push(line);
  });
  if (folded > 0) entries.push({ kind: "hunk", keptLines: folded });
  return entries;
}
