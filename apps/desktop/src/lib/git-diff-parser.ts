// Turns unified diff text, as `git diff` prints it, into files, hunks and numbered lines for
// display. The parser never fails: lines it cannot place are ignored or kept as "meta" lines.

export type GitDiffChangeKind = "modified" | "added" | "deleted" | "renamed" | "mode" | "binary";

export interface ParsedGitDiffLine {
  kind: "context" | "add" | "remove" | "meta";
  /** The line without its first character; a "meta" line keeps the whole line. */
  text: string;
  oldLine?: number;
  newLine?: number;
}

export interface ParsedGitDiffHunk {
  header: string;
  lines: ParsedGitDiffLine[];
}

export interface ParsedGitDiffFile {
  oldPath: string;
  newPath: string;
  displayPath: string;
  changeKind: GitDiffChangeKind;
  additions: number;
  deletions: number;
  /** The extended header lines between "diff --git" and the first hunk. */
  metadataLines: string[];
  hunks: ParsedGitDiffHunk[];
}

export const HUNK_RE = /^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@/;
// Both paths are greedy, so the split falls at the last " b/" that still leaves a second path.
const FILE_HEADER_RE = /^diff --git a\/(.+) b\/(.+)$/;
const DEV_NULL = "/dev/null";

/** "/dev/null" stays; otherwise one leading "a/" or "b/" is removed. */
export function cleanGitPath(path: string): string {
  if (path === DEV_NULL) return path;
  return path.startsWith("a/") || path.startsWith("b/") ? path.slice(2) : path;
}

function createFileFromHeader(line: string): ParsedGitDiffFile {
  const match = FILE_HEADER_RE.exec(line);
  const oldPath = match?.[1] ?? "unknown";
  const newPath = match?.[2] ?? oldPath;
  return {
    oldPath,
    newPath,
    displayPath: newPath,
    changeKind: "modified",
    additions: 0,
    deletions: 0,
    metadataLines: [],
    hunks: [],
  };
}

function applyMetadataLine(file: ParsedGitDiffFile, line: string): void {
  if (line.startsWith("new file mode ")) file.changeKind = "added";
  else if (line.startsWith("deleted file mode ")) file.changeKind = "deleted";
  else if (line.startsWith("rename from ")) {
    file.changeKind = "renamed";
    file.oldPath = cleanGitPath(line.slice("rename from ".length));
  } else if (line.startsWith("rename to ")) {
    file.changeKind = "renamed";
    file.newPath = cleanGitPath(line.slice("rename to ".length));
    file.displayPath = file.newPath;
  } else if (line.startsWith("Binary files ") || line.startsWith("GIT binary patch")) file.changeKind = "binary";
  else if ((line.startsWith("old mode ") || line.startsWith("new mode ")) && file.changeKind === "modified") {
    file.changeKind = "mode";
  }
}

export function parseGitDiff(diff: string): ParsedGitDiffFile[] {
  const files: ParsedGitDiffFile[] = [];
  let file: ParsedGitDiffFile | null = null;
  let hunk: ParsedGitDiffHunk | null = null;
  let oldLine = 0;
  let newLine = 0;

  for (const line of diff.split("\n")) {
    if (line.startsWith("diff --git ")) {
      file = createFileFromHeader(line);
      files.push(file);
      hunk = null;
      continue;
    }
    if (file === null) continue;
    // The "---" and "+++" path lines stand before the file's first hunk; inside a hunk the same
    // text is a removed or added line whose content begins with "--" or "++" (a SQL comment).
    if (hunk === null && line.startsWith("--- ")) {
      file.oldPath = cleanGitPath(line.slice(4));
      file.displayPath = file.newPath !== "" ? file.newPath : file.oldPath;
      if (file.oldPath === DEV_NULL) file.changeKind = "added";
      continue;
    }
    if (hunk === null && line.startsWith("+++ ")) {
      file.newPath = cleanGitPath(line.slice(4));
      file.displayPath = file.newPath !== "" ? file.newPath : file.oldPath;
      if (file.newPath === DEV_NULL) {
        file.changeKind = "deleted";
        file.displayPath = file.oldPath;
      }
      continue;
    }
    const header = HUNK_RE.exec(line);
    if (header !== null) {
      hunk = { header: line, lines: [] };
      file.hunks.push(hunk);
      oldLine = Number(header[1]);
      newLine = Number(header[3]);
      continue;
    }
    if (hunk === null) {
      if (line !== "") {
        file.metadataLines.push(line);
        applyMetadataLine(file, line);
      }
      continue;
    }
    if (line.startsWith("+")) {
      file.additions += 1;
      hunk.lines.push({ kind: "add", text: line.slice(1), newLine });
      newLine += 1;
    } else if (line.startsWith("-")) {
      file.deletions += 1;
      hunk.lines.push({ kind: "remove", text: line.slice(1), oldLine });
      oldLine += 1;
    } else if (line.startsWith(" ")) {
      hunk.lines.push({ kind: "context", text: line.slice(1), oldLine, newLine });
      oldLine += 1;
      newLine += 1;
    } else if (line !== "") {
      hunk.lines.push({ kind: "meta", text: line });
    }
  }
  return files;
}
