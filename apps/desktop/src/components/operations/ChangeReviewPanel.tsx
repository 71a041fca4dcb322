import type { ParsedGitDiffFile, ParsedGitDiffHunk, ParsedGitDiffLine } from "../../lib/git-diff-parser";
import { isNonGitWorkspaceError } from "../../lib/operations/git-health";
import type { GitDiffSummary } from "../../stores/git-store";
import { BUTTON, EmptyState, GitErrorBox } from "./CockpitParts";

const MAX_FILES = 4;
const MAX_HUNKS = 3;
const MAX_LINES = 80;

const KIND_STYLES: Record<string, { word: string; className: string }> = {
  added: { word: "added", className: "text-emerald-400" },
  deleted: { word: "deleted", className: "text-red-400" },
  renamed: { word: "renamed", className: "text-sky-400" },
  mode: { word: "mode", className: "text-amber-400" },
  binary: { word: "binary", className: "text-violet-400" },
};
const MODIFIED = { word: "modified", className: "text-neutral-400" };

const CLOSING_NOTE = [
  "Review decisions are intentionally checkpoint/git based. Desktop does not pretend to offer native IDE",
  "undo/redo; revert/apply flows should use explicit future commands.",
].join(" ");

function gutter(line: ParsedGitDiffLine): string {
  if (line.kind === "add") return `+${line.newLine ?? ""}`;
  if (line.kind === "remove") return `-${line.oldLine ?? ""}`;
  return String(line.oldLine ?? "");
}

function lineClass(line: ParsedGitDiffLine): string {
  if (line.kind === "add") return "bg-emerald-500/10 text-emerald-200";
  if (line.kind === "remove") return "bg-red-500/10 text-red-200";
  return "text-neutral-400";
}

function prefix(line: ParsedGitDiffLine): string {
  if (line.kind === "add") return "+";
  if (line.kind === "remove") return "-";
  return " ";
}

function Hunk({ hunk }: { hunk: ParsedGitDiffHunk }) {
  const hidden = hunk.lines.length - MAX_LINES;
  return (
    <div className="flex flex-col font-mono text-[11px]">
      <div className="text-sky-300">{hunk.header}</div>
      {hunk.lines.slice(0, MAX_LINES).map((line, index) => (
        <div key={index} className={`flex gap-2 ${lineClass(line)}`}>
          <span className="w-12 shrink-0 text-right text-neutral-600 select-none">{gutter(line)}</span>
          <span className="whitespace-pre-wrap">{`${prefix(line)}${line.text}`}</span>
        </div>
      ))}
      {hidden > 0 && <div className="text-neutral-500">{`${hidden} more lines hidden in this hunk.`}</div>}
    </div>
  );
}

function FileReview({ file }: { file: ParsedGitDiffFile }) {
  const kind = KIND_STYLES[file.changeKind] ?? MODIFIED;
  const hiddenHunks = file.hunks.length - MAX_HUNKS;
  return (
    <details open className="rounded border border-neutral-800">
      <summary className="flex cursor-pointer items-center gap-2 px-2 py-1 text-xs">
        <span className="min-w-0 flex-1 truncate font-mono">{file.displayPath}</span>
        <span className={kind.className}>{kind.word}</span>
        <span className="text-emerald-400">{`+${file.additions}`}</span>
        <span className="text-red-400">{`-${file.deletions}`}</span>
      </summary>
      <div className="flex flex-col gap-2 p-2">
        {file.hunks.length === 0 ? (
          file.metadataLines.length > 0 ? (
            <pre className="text-[11px] whitespace-pre-wrap text-neutral-400">{file.metadataLines.join("\n")}</pre>
          ) : (
            <p className="text-xs text-neutral-500">Metadata-only change; no textual hunk is available.</p>
          )
        ) : (
          file.hunks.slice(0, MAX_HUNKS).map((hunk, index) => <Hunk key={index} hunk={hunk} />)
        )}
        {hiddenHunks > 0 && (
          <p className="text-xs text-neutral-500">{`${hiddenHunks} more hunks hidden in this file.`}</p>
        )}
      </div>
    </details>
  );
}

/** A compact review of the git store's last diff: the first files, hunks and lines of it. */
export function ChangeReviewPanel({
  diff,
  workspacePath,
  refreshing,
  gitError,
  onRefreshDiff,
}: {
  diff: GitDiffSummary | null;
  workspacePath: string | null;
  refreshing: "status" | "diff" | null;
  gitError: string | null;
  onRefreshDiff: () => void;
}) {
  const disabled = !workspacePath || refreshing !== null;
  const buttonText = refreshing === "diff" ? "Refreshing..." : null;
  if (!diff || diff.files.length === 0) {
    const notARepo = isNonGitWorkspaceError(gitError);
    const title = gitError
      ? notARepo
        ? "Open a Git repository to review changes"
        : "Change review unavailable"
      : "No change review loaded";
    return (
      <div className="flex flex-col gap-2">
        <div>
          <button type="button" className={BUTTON} disabled={disabled} onClick={onRefreshDiff}>
            {buttonText ?? "Load diff"}
          </button>
        </div>
        {gitError && <GitErrorBox error={gitError} notARepo={notARepo} />}
        <EmptyState
          title={title}
          detail={
            gitError
              ? "Open a Git repository workspace, then load the diff again."
              : "Load a git diff to review changed files and hunks from the Desktop runner."
          }
        />
      </div>
    );
  }
  const hiddenFiles = diff.files.length - MAX_FILES;
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-2 text-xs">
        <span>{`${diff.filesChanged} files · +${diff.additions}/-${diff.deletions}${diff.staged ? " · staged" : ""}`}</span>
        <button type="button" className={BUTTON} disabled={disabled} onClick={onRefreshDiff}>
          {buttonText ?? "Refresh diff"}
        </button>
      </div>
      {diff.files.slice(0, MAX_FILES).map((file, index) => (
        <FileReview key={`${file.displayPath}-${index}`} file={file} />
      ))}
      {hiddenFiles > 0 && (
        <p className="text-xs text-neutral-500">{`${hiddenFiles} more changed files hidden from this compact review.`}</p>
      )}
      <p className="text-xs text-neutral-500">{CLOSING_NOTE}</p>
    </div>
  );
}
