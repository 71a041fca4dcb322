import { afterEach, describe, expect, it } from "vitest";

import { summarizeDiff, summarizeStatus, useGitStore } from "./git-store";

afterEach(() => useGitStore.getState().reset());

describe("summarizeStatus", () => {
  it.each([
    { status: "?? a\nM  b\n M c\nMM d\nUU e", want: { untracked: 1, staged: 2, unstaged: 2, conflicted: 1 } },
    { status: "AD x", want: { untracked: 0, staged: 0, unstaged: 0, conflicted: 1 } },
    { status: "DD x\nAA y\nUD z", want: { conflicted: 3, staged: 0 } },
    { status: "A  new\nR  a -> b\n\n   \n", want: { staged: 2, unstaged: 0 } },
    { status: "M", want: { staged: 1, unstaged: 0 } },
  ])("$status", ({ status, want }) => {
    expect(summarizeStatus(status)).toMatchObject(want);
  });
});

it("summarizeDiff counts headers and added and removed lines outside the path lines", () => {
  const diff = "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1 +1,2 @@\n-x\n+y\n+z\ndiff --git a/b b/b\n";
  expect(summarizeDiff(diff)).toEqual({ filesChanged: 2, additions: 2, deletions: 1 });
});

describe("the git store", () => {
  it("stores a status with its counts and replaces it whole", () => {
    const git = useGitStore.getState();
    git.updateStatus({ rawStatus: "?? a\nM  b", branch: "main", upstream: "origin/main", ahead: 1, behind: 0 });
    git.updateStatus({ rawStatus: " M c", branch: "dev", upstream: null, ahead: null, behind: null });
    expect(useGitStore.getState().status).toMatchObject({
      rawStatus: " M c",
      branch: "dev",
      upstream: null,
      ahead: null,
      untracked: 0,
      staged: 0,
      unstaged: 1,
      conflicted: 0,
    });
  });

  it("stores a diff with its parse, and the last operation; reset empties all three", () => {
    const git = useGitStore.getState();
    git.updateDiff("diff --git a/x b/x\n@@ -1 +1 @@\n-a\n+b\n");
    git.recordOperation({ tool: "git_commit", status: "completed", summary: "done" });
    const { diff, lastOperation } = useGitStore.getState();
    expect(diff).toMatchObject({ staged: false, filesChanged: 1, additions: 1, deletions: 1 });
    expect(diff?.files[0]?.displayPath).toBe("x");
    expect(lastOperation).toMatchObject({ tool: "git_commit", status: "completed", summary: "done" });
    git.reset();
    expect(useGitStore.getState()).toMatchObject({ status: null, diff: null, lastOperation: null });
  });
});
