import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useGitStore } from "../stores/git-store";
import { useSessionStore } from "../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import {
  NOT_A_GIT_REPOSITORY,
  normalizeGitError,
  refreshGitDiff,
  refreshGitStatus,
  updateGitStateFromResponse,
} from "./git-runner";
import { switchWorkspace } from "./workspace/switch-workspace";

const SENTENCE =
  "Selected workspace is not a Git repository. Open a folder inside a Git repo or initialize this folder with git init.";

let bridge: FakeBridge;
let answer: unknown;

beforeEach(() => {
  answer = { success: true, result: {} };
  bridge = installFakeBridge((cmd) => (cmd === "exec_tool" ? answer : null));
  useSessionStore.setState({ workspace: { path: "/w", name: "w" } });
});
afterEach(() => {
  useGitStore.getState().reset();
  useSessionStore.getState().reset();
});

describe("normalizeGitError", () => {
  it.each([
    { text: "x".repeat(700), want: `${"x".repeat(600)}...` },
    { text: `${"y".repeat(599)}   ${"z".repeat(100)}`, want: `${"y".repeat(599)}...` },
    { text: "fatal: NOT A GIT REPOSITORY (or any of the parent directories)", want: SENTENCE },
    {
      text: "usage: git diff --no-index [<options>] <path> <path>\nUse --no-index to compare two paths outside a working tree",
      want: SENTENCE,
    },
    { text: "  fatal: bad revision  \n", want: "fatal: bad revision" },
  ])("$want", ({ text, want }) => {
    expect(normalizeGitError(text)).toBe(want);
  });
});

describe("refreshGitStatus", () => {
  it("runs git_status with a time-based request id and stores the status", async () => {
    answer = { success: true, result: { status: "?? n\n", branch: "main", upstream: "", ahead: 2, behind: "1" } };
    await refreshGitStatus("/w");
    const call = bridge.calls[0]?.args as Record<string, unknown>;
    expect(call).toMatchObject({ workspace: "/w", name: "git_status", args: {} });
    expect(call.requestId).toMatch(/^desktop-git-status-[0-9a-z]+$/);
    expect(useGitStore.getState().status).toMatchObject({
      rawStatus: "?? n\n",
      branch: "main",
      upstream: null,
      ahead: 2,
      behind: null,
      untracked: 1,
    });
  });

  it("rejects outside a repository, and on a failed tool, keeping the previous status", async () => {
    useGitStore.getState().updateStatus({ rawStatus: "", branch: "kept", upstream: null, ahead: null, behind: null });
    answer = { success: true, result: { isGitRepository: false } };
    await expect(refreshGitStatus("/w")).rejects.toThrow(SENTENCE);
    answer = { success: true, result: { isGitRepository: false, message: "no repo here" } };
    await expect(refreshGitStatus("/w")).rejects.toThrow("no repo here");
    answer = { success: false };
    await expect(refreshGitStatus("/w")).rejects.toThrow("git_status failed");
    expect(useGitStore.getState().status?.branch).toBe("kept");
  });
});

describe("refreshGitDiff", () => {
  it("asks for the staged diff only when told to, and stores the flag", async () => {
    answer = { success: true, result: { diff: "diff --git a/x b/x\n+a\n" } };
    await refreshGitDiff("/w", true);
    await refreshGitDiff("/w");
    const [staged, plain] = bridge.calls.map((c) => c.args as Record<string, unknown>);
    expect(staged).toMatchObject({ name: "git_diff", args: { staged: true } });
    expect(staged?.requestId).toMatch(/^desktop-git-diff-staged-[0-9a-z]+$/);
    expect(plain).toMatchObject({ args: {} });
    expect(plain?.requestId).toMatch(/^desktop-git-diff-[0-9a-z]+$/);
    expect(useGitStore.getState().diff).toMatchObject({ staged: false, filesChanged: 1 });
  });

  it("rejects with the normalised error", async () => {
    answer = { success: false, error: "fatal: not a git repository" };
    await expect(refreshGitDiff("/w")).rejects.toThrow(SENTENCE);
    expect(useGitStore.getState().diff).toBeNull();
  });
});

describe("updateGitStateFromResponse", () => {
  const update = (tool: string, response: { success: boolean; result?: unknown; error?: string }, args = {}) =>
    updateGitStateFromResponse({ tool, args }, response, "/w");

  it("stores a status, or records a failed operation outside a repository", () => {
    update("git_status", { success: true, result: { status: " M a", branch: "main" } });
    expect(useGitStore.getState().status).toMatchObject({ branch: "main", unstaged: 1 });
    update("git_status", { success: true, result: { isGitRepository: false } });
    expect(useGitStore.getState().lastOperation).toMatchObject({
      tool: "git_status",
      status: "failed",
      summary: NOT_A_GIT_REPOSITORY,
    });
    update("git_status", { success: false, error: "boom" });
    expect(useGitStore.getState().status?.branch).toBe("main");
  });

  it("stores a diff with the staged flag of the arguments", () => {
    update("git_diff", { success: true, result: { diff: "diff --git a/x b/x\n" } }, { staged: true });
    expect(useGitStore.getState().diff).toMatchObject({ staged: true, filesChanged: 1 });
  });

  it.each([
    { response: { success: false, error: "rejected", result: { stdout: "out" } }, want: ["failed", "rejected"] },
    {
      response: { success: true, result: { summary: "1 file changed", stdout: "x" } },
      want: ["completed", "1 file changed"],
    },
    { response: { success: true, result: { stdout: "", stderr: "warning" } }, want: ["completed", "warning"] },
    { response: { success: true, result: {} }, want: ["completed", "git_push"] },
  ])("records a changing operation: $want", ({ response, want }) => {
    update("git_push", response);
    const op = useGitStore.getState().lastOperation;
    expect([op?.status, op?.summary]).toEqual(want);
  });

  it("ignores other tools", () => {
    update("read_file", { success: true, result: { status: "x" } });
    expect(useGitStore.getState()).toMatchObject({ status: null, diff: null, lastOperation: null });
  });
});

describe("an answer for a workspace that is no longer open", () => {
  it.each([
    ["a status", () => refreshGitStatus("/w"), { success: true, result: { status: "?? n\n", branch: "old" } }],
    ["a diff", () => refreshGitDiff("/w"), { success: true, result: { diff: "diff --git a/x b/x\n+a\n" } }],
    ["a failed status", () => refreshGitStatus("/w"), { success: false, error: "fatal: bad object" }],
  ])("of %s refresh is dropped", async (_name, refresh, late) => {
    let release: (value: unknown) => void = () => {};
    answer = new Promise((resolve) => (release = resolve));
    const running = refresh();
    await vi.waitFor(() => expect(bridge.calls).toHaveLength(1));
    switchWorkspace({ path: "/v", name: "v" });
    release(late);
    await expect(running).resolves.toBeUndefined();
    expect(useGitStore.getState()).toMatchObject({ status: null, diff: null, lastOperation: null });
  });

  it("of an agent's git tool is dropped", () => {
    switchWorkspace({ path: "/v", name: "v" });
    updateGitStateFromResponse({ tool: "git_status", args: {} }, { success: true, result: { branch: "old" } }, "/w");
    updateGitStateFromResponse({ tool: "git_push", args: {} }, { success: false, error: "rejected" }, "/w");
    expect(useGitStore.getState()).toMatchObject({ status: null, lastOperation: null });
  });
});
