import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import type { ParsedGitDiffFile, ParsedGitDiffHunk } from "../../lib/git-diff-parser";
import type { GitDiffSummary } from "../../stores/git-store";
import { ChangeReviewPanel } from "./ChangeReviewPanel";

const hunk = (lines: number): ParsedGitDiffHunk => ({
  header: "@@ -1 +1 @@",
  lines: Array.from({ length: lines }, (_, i) => ({ kind: "add" as const, text: `line ${i + 1}`, newLine: i + 1 })),
});

const file = (name: string, fields: Partial<ParsedGitDiffFile> = {}): ParsedGitDiffFile =>
  ({
    oldPath: name,
    newPath: name,
    displayPath: name,
    changeKind: "modified",
    additions: 1,
    deletions: 0,
    metadataLines: [],
    hunks: [hunk(1)],
    ...fields,
  }) as ParsedGitDiffFile;

const diff = (files: ParsedGitDiffFile[], staged = false): GitDiffSummary => ({
  filesChanged: files.length,
  additions: 7,
  deletions: 2,
  staged,
  rawDiff: "",
  files,
  updatedAt: 0,
});

const show = (value: GitDiffSummary | null, gitError: string | null = null) =>
  render(
    <ChangeReviewPanel
      diff={value}
      workspacePath="/w"
      refreshing={null}
      gitError={gitError}
      onRefreshDiff={() => {}}
    />,
  );

describe("ChangeReviewPanel", () => {
  it("shows 4 of 5 files and says how many more are hidden", () => {
    show(
      diff(
        ["a", "b", "c", "d", "e"].map((n) => file(n)),
        true,
      ),
    );
    expect(screen.getByText("5 files · +7/-2 · staged")).toBeInTheDocument();
    expect(screen.getAllByRole("group")).toHaveLength(4);
    expect(screen.queryByText("e")).toBeNull();
    expect(screen.getByText("1 more changed files hidden from this compact review.")).toBeInTheDocument();
  });

  it("cuts a hunk at 80 lines and a file at 3 hunks", () => {
    show(diff([file("long", { hunks: [hunk(81), hunk(1), hunk(1), hunk(1)] })]));
    expect(screen.getByText("+line 80")).toBeInTheDocument();
    expect(screen.queryByText("+line 81")).toBeNull();
    expect(screen.getByText("1 more lines hidden in this hunk.")).toBeInTheDocument();
    expect(screen.getAllByText("@@ -1 +1 @@")).toHaveLength(3);
    expect(screen.getByText("1 more hunks hidden in this file.")).toBeInTheDocument();
  });

  it("labels change kinds and shows metadata of files without hunks", () => {
    show(
      diff([
        file("new.ts", { changeKind: "added", hunks: [] }),
        file("logo.png", { changeKind: "binary", hunks: [], metadataLines: ["Binary files differ"] }),
      ]),
    );
    const [added, binary] = screen.getAllByRole("group") as [HTMLElement, HTMLElement];
    expect(within(added).getByText("added")).toBeInTheDocument();
    expect(within(added).getByText("Metadata-only change; no textual hunk is available.")).toBeInTheDocument();
    expect(within(binary).getByText("binary")).toBeInTheDocument();
    expect(within(binary).getByText("Binary files differ")).toBeInTheDocument();
  });

  it.each([
    [null, "No change review loaded", "Load a git diff to review changed files and hunks from the Desktop runner."],
    ["fatal: bad revision", "Change review unavailable", "Open a Git repository workspace, then load the diff again."],
  ])("with no diff and error %j offers to load one", (gitError, title, detail) => {
    show(diff([]), gitError);
    expect(screen.getByRole("button", { name: "Load diff" })).toBeEnabled();
    expect(screen.getByText(title)).toBeInTheDocument();
    expect(screen.getByText(detail)).toBeInTheDocument();
  });
});
