import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useSessionStore } from "../../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import type { JsonObject } from "../gateway/gateway-message";
import { workUnitRequestHandler } from "./work-unit-requests";

let bridge: FakeBridge;
let answers: Record<string, unknown>;
let failSendOf: string | null;

const sent = () =>
  bridge.calls
    .filter((c) => c.cmd === "ws_send")
    .map((c) => JSON.parse((c.args as { json: string }).json) as JsonObject);
const commandCalls = () => bridge.calls.filter((c) => c.cmd !== "ws_send");

async function handle(type: string, payload: JsonObject, requestId: string | null = "r1"): Promise<void> {
  const handler = workUnitRequestHandler(type);
  if (handler === undefined) throw new Error(`no handler for ${type}`);
  await handler(payload, requestId);
}

const ECHO_NULLS = { targetSession: null, runtimeSessionId: null, workspaceId: null };

beforeEach(() => {
  answers = {};
  failSendOf = null;
  bridge = installFakeBridge((cmd, args) => {
    if (cmd === "ws_send") {
      const status = (JSON.parse(String(args.json)) as { data: { status: string } }).data.status;
      if (status === failSendOf) throw new Error("ws not connected");
      return null;
    }
    const answer = answers[cmd];
    if (answer instanceof Error) throw answer.message;
    return answer;
  });
  useSessionStore.setState({ workspace: { path: "/w/app", name: "app" } });
});

afterEach(() => useSessionStore.getState().reset());

describe("missing fields", () => {
  const full = {
    workUnitId: "u1",
    worktreeId: "t1",
    branchName: "feature/x",
    path: "/w/wt",
    checkpointId: "c1",
    approvalSessionId: "a1",
    ref: "abc",
    diff: "diff --git a/x b/x\n",
  };
  it.each([
    ["workspace.worktree.create", "branchName", "workspace, workUnitId, and branchName are required"],
    ["workspace.worktree.remove", "path", "workspace, workUnitId, and path are required"],
    ["workspace.checkpoint.create", "checkpointId", "workspace, workUnitId, and checkpointId are required"],
    [
      "workspace.checkpoint.restore.preview",
      "ref",
      "workspace, workUnitId, checkpointId, approvalSessionId, and ref are required",
    ],
    [
      "workspace.checkpoint.restore.apply",
      "approvalSessionId",
      "workspace, workUnitId, checkpointId, approvalSessionId, diff, and path are required",
    ],
  ])("%s without %s (an empty string) is refused without a command", async (type, key, reason) => {
    await handle(type, { ...full, [key]: "", targetSession: "s1" });
    expect(commandCalls()).toEqual([]);
    expect(sent()).toEqual([
      {
        type: `${type}.result`,
        requestId: "r1",
        data: {
          status: "failed",
          failureReason: reason,
          workUnitId: "u1",
          targetSession: "s1",
          runtimeSessionId: null,
          workspaceId: null,
        },
      },
    ]);
  });

  it("needs an open workspace; a requestId only inside the payload is not copied", async () => {
    useSessionStore.setState({ workspace: null });
    await handle("workspace.checkpoint.create", { workUnitId: "u1", checkpointId: "c1", requestId: "inner" }, null);
    expect(sent()).toEqual([
      {
        type: "workspace.checkpoint.create.result",
        data: {
          status: "failed",
          failureReason: "workspace, workUnitId, and checkpointId are required",
          workUnitId: "u1",
          ...ECHO_NULLS,
        },
      },
    ]);
  });
});

describe("commands and results", () => {
  const echo = { targetSession: "s1", runtimeSessionId: "rs", workspaceId: "desktop:/w/app" };

  it.each([
    {
      type: "workspace.worktree.create",
      payload: { workUnitId: "u1", branchName: "feature/x" },
      command: ["workspace_create_worktree", { branchName: "feature/x" }],
      answer: { path: "/w/.kestrovale-worktrees/app-feature-x", branchName: "feature/x", baseRef: "HEAD" },
      data: {
        workUnitId: "u1",
        worktreeId: null,
        status: "ready",
        path: "/w/.kestrovale-worktrees/app-feature-x",
        branchName: "feature/x",
        baseRef: "HEAD",
      },
    },
    {
      type: "workspace.worktree.create",
      payload: { workUnitId: "u1", worktreeId: "t1", branchName: "b", baseRef: "main", path: "/elsewhere" },
      command: ["workspace_create_worktree", { branchName: "b", baseRef: "main", path: "/elsewhere" }],
      answer: { path: "/elsewhere", branchName: "b", baseRef: "main" },
      data: {
        workUnitId: "u1",
        worktreeId: "t1",
        status: "ready",
        path: "/elsewhere",
        branchName: "b",
        baseRef: "main",
      },
    },
    {
      type: "workspace.worktree.remove",
      payload: { workUnitId: "u1", worktreeId: "t1", path: "/wt" },
      command: ["workspace_remove_worktree", { path: "/wt" }],
      answer: { path: "/wt", branchName: "b", baseRef: "HEAD" },
      data: { workUnitId: "u1", worktreeId: "t1", status: "removed", path: "/wt" },
    },
    {
      type: "workspace.checkpoint.create",
      payload: { workUnitId: "u1", checkpointId: "c1" },
      command: ["workspace_create_checkpoint", {}],
      answer: { refSha: "abc123" },
      data: { workUnitId: "u1", checkpointId: "c1", status: "created", ref: "abc123" },
    },
    {
      type: "workspace.checkpoint.restore.preview",
      payload: { workUnitId: "u1", checkpointId: "c1", approvalSessionId: "a1", ref: "abc", path: "/wt" },
      command: ["workspace_checkpoint_restore_preview", { refSha: "abc", worktreePath: "/wt" }],
      answer: { baseRef: "HEAD", targetRef: "abc", diff: "d", changedFiles: ["x"], truncated: false },
      data: {
        workUnitId: "u1",
        checkpointId: "c1",
        approvalSessionId: "a1",
        status: "restore_previewed",
        metadata: { baseRef: "HEAD", targetRef: "abc", diff: "d", changedFiles: ["x"], truncated: false },
      },
    },
    {
      type: "workspace.checkpoint.restore.apply",
      payload: { workUnitId: "u1", checkpointId: "c1", approvalSessionId: "a1", diff: " d\n\n", path: "/wt" },
      command: ["workspace_checkpoint_restore_apply", { diff: " d\n\n", worktreePath: "/wt" }],
      answer: { preApplyRef: "p1", postApplyRef: "p2", changedFiles: ["x"] },
      data: {
        workUnitId: "u1",
        checkpointId: "c1",
        approvalSessionId: "a1",
        status: "restored",
        metadata: { preApplyRef: "p1", postApplyRef: "p2", changedFiles: ["x"] },
      },
    },
  ])("$type → $data.status", async ({ type, payload, command, answer, data }) => {
    answers[String(command[0])] = answer;
    await handle(type, { ...payload, ...echo });
    expect(commandCalls()).toEqual([{ cmd: command[0], args: { workspace: "/w/app", args: command[1] } }]);
    const [result] = sent();
    expect(result).toEqual({ type: `${type}.result`, requestId: "r1", data: { ...data, ...echo } });
    // The record keeps the keys in the order of the result table, the echoed fields last.
    expect(Object.keys(result?.data ?? {})).toEqual([...Object.keys(data), ...Object.keys(echo)]);
  });

  it("passes a command failure's text on unchanged", async () => {
    answers.workspace_checkpoint_restore_apply = new Error("Restore apply diff exceeds the safety limit.");
    const payload = { workUnitId: "u1", checkpointId: "c1", approvalSessionId: "a1", diff: "d", path: "/wt" };
    await handle("workspace.checkpoint.restore.apply", payload);
    expect(sent()[0]?.data).toEqual({
      workUnitId: "u1",
      checkpointId: "c1",
      approvalSessionId: "a1",
      status: "failed",
      failureReason: "Restore apply diff exceeds the safety limit.",
      ...ECHO_NULLS,
    });
  });

  it("a failed removal carries the requested path", async () => {
    answers.workspace_remove_worktree = new Error("not a worktree");
    await handle("workspace.worktree.remove", { workUnitId: "u1", path: "/wt" });
    expect(sent()[0]?.data).toEqual({
      workUnitId: "u1",
      worktreeId: null,
      status: "failed",
      failureReason: "not a worktree",
      path: "/wt",
      ...ECHO_NULLS,
    });
  });

  it("sends the failure data when the success data cannot be sent", async () => {
    answers.workspace_create_checkpoint = { refSha: "abc" };
    failSendOf = "created";
    await handle("workspace.checkpoint.create", { workUnitId: "u1", checkpointId: "c1" });
    expect(sent().map((m) => m.data)).toEqual([
      { workUnitId: "u1", checkpointId: "c1", status: "created", ref: "abc", ...ECHO_NULLS },
      { workUnitId: "u1", checkpointId: "c1", status: "failed", failureReason: "ws not connected", ...ECHO_NULLS },
    ]);
  });
});
