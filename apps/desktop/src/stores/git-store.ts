// The workspace's git state as last learned: the status, the last diff and the last git
// operation. The git runner fills it on demand and the tool executor after every git tool of the
// agent; each update replaces the previous value whole.
import { create } from "zustand";

import { parseGitDiff, type ParsedGitDiffFile } from "../lib/git-diff-parser";

export interface GitStatusInput {
  rawStatus: string;
  branch: string | null;
  upstream: string | null;
  ahead: number | null;
  behind: number | null;
}

export interface GitStatusCounts {
  staged: number;
  unstaged: number;
  untracked: number;
  conflicted: number;
}

export interface GitStatusSummary extends GitStatusInput, GitStatusCounts {
  updatedAt: number;
}

export interface GitDiffCounts {
  filesChanged: number;
  additions: number;
  deletions: number;
}

export interface GitDiffSummary extends GitDiffCounts {
  staged: boolean;
  rawDiff: string;
  files: ParsedGitDiffFile[];
  updatedAt: number;
}

export interface GitOperation {
  tool: string;
  status: "completed" | "failed";
  summary: string;
  at: number;
}

// Both columns among these mark an unmerged path (git's "DD", "AU", "UD", "UA", "DU", "AA", "UU").
const CONFLICT_COLUMNS = ["U", "A", "D"];

/** Counts the lines of git's porcelain status text by their two status columns. */
export function summarizeStatus(rawStatus: string): GitStatusCounts {
  const counts: GitStatusCounts = { staged: 0, unstaged: 0, untracked: 0, conflicted: 0 };
  for (const line of rawStatus.split("\n")) {
    if (line.trim() === "") continue;
    const index = line[0] ?? " ";
    const workTree = line[1] ?? " ";
    if (line.startsWith("??")) counts.untracked += 1;
    else if (CONFLICT_COLUMNS.includes(index) && CONFLICT_COLUMNS.includes(workTree)) counts.conflicted += 1;
    else {
      if (index !== " " && index !== "?") counts.staged += 1;
      if (workTree !== " " && workTree !== "?") counts.unstaged += 1;
    }
  }
  return counts;
}

/** Files by their "diff --git" headers; added and removed lines outside the path lines. */
export function summarizeDiff(rawDiff: string): GitDiffCounts {
  const counts: GitDiffCounts = { filesChanged: 0, additions: 0, deletions: 0 };
  for (const line of rawDiff.split("\n")) {
    if (line.startsWith("diff --git ")) counts.filesChanged += 1;
    if (line.startsWith("+++") || line.startsWith("---")) continue;
    if (line.startsWith("+")) counts.additions += 1;
    else if (line.startsWith("-")) counts.deletions += 1;
  }
  return counts;
}

interface GitData {
  status: GitStatusSummary | null;
  diff: GitDiffSummary | null;
  lastOperation: GitOperation | null;
}

interface GitActions {
  updateStatus: (input: GitStatusInput) => void;
  updateDiff: (rawDiff: string, staged?: boolean) => void;
  recordOperation: (operation: Omit<GitOperation, "at">) => void;
  reset: () => void;
}

const initialData: GitData = { status: null, diff: null, lastOperation: null };

export const useGitStore = create<GitData & GitActions>()((set) => ({
  ...initialData,
  updateStatus: (input) =>
    set({
      status: {
        rawStatus: input.rawStatus,
        branch: input.branch,
        upstream: input.upstream,
        ahead: input.ahead,
        behind: input.behind,
        ...summarizeStatus(input.rawStatus),
        updatedAt: Date.now(),
      },
    }),
  updateDiff: (rawDiff, staged = false) =>
    set({
      diff: { ...summarizeDiff(rawDiff), staged, rawDiff, files: parseGitDiff(rawDiff), updatedAt: Date.now() },
    }),
  recordOperation: ({ tool, status, summary }) => set({ lastOperation: { tool, status, summary, at: Date.now() } }),
  reset: () => set({ ...initialData }),
}));
