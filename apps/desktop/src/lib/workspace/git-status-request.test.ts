import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useGitStore } from "../../stores/git-store";
import { useSessionStore } from "../../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import * as executor from "../tool-executor";
import { handleGitStatusRequest, parseGitStatusChanges } from "./git-status-request";

vi.mock("../tool-executor", async (importOriginal) => {
  const original = await importOriginal<typeof executor>();
  return { ...original, handleToolCallRequest: vi.fn(original.handleToolCallRequest) };
});

let bridge: FakeBridge;
let execAnswer: unknown;
let failSend: boolean;

const sent = () =>
  bridge.calls
    .filter((c) => c.cmd === "ws_send")
    .map((c) => JSON.parse((c.args as { json: string }).json) as Record<string, unknown>);

beforeEach(() => {
  execAnswer = { success: true, result: { status: " M a.ts\n?? n.txt\n", branch: "main" } };
  failSend = false;
  bridge = installFakeBridge((cmd) => {
    if (cmd === "exec_tool") return execAnswer;
    if (cmd === "ws_send" && failSend) throw new Error("ws not connected");
    return null;
  });
  useSessionStore.setState({ workspace: { path: "/w/app", name: "app" } });
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.mocked(executor.handleToolCallRequest).mockClear();
  useSessionStore.getState().reset();
  useGitStore.getState().reset();
});

it.each([
  { raw: " M a.ts", want: [{ path: "a.ts", status: "M" }] },
  { raw: "?? n.txt\n\n", want: [{ path: "n.txt", status: "??" }] },
  { raw: "R  old -> new   \r\n", want: [{ path: "old -> new", status: "R" }] },
  { raw: "   \nMM", want: [{ path: "MM", status: "MM" }] },
])("parseGitStatusChanges($raw)", ({ raw, want }) => {
  expect(parseGitStatusChanges(raw)).toEqual(want);
});

describe("handleGitStatusRequest", () => {
  it("runs a pre-approved git_status through the executor and answers with a fresh id", async () => {
    await handleGitStatusRequest({ type: "git.status", conversationId: "c1", targetSession: "" });
    const request = vi.mocked(executor.handleToolCallRequest).mock.calls[0]?.[0];
    expect(request).toMatchObject({ tool: "git_status", args: {}, preApproved: true, conversationId: "c1" });
    expect(request).not.toHaveProperty("targetSession");
    const [answer] = sent();
    expect(answer).toEqual({
      type: "git.status.result",
      data: {
        requestId: request?.requestId,
        success: true,
        branch: "main",
        changes: [
          { path: "a.ts", status: "M" },
          { path: "n.txt", status: "??" },
        ],
        rawStatus: " M a.ts\n?? n.txt\n",
      },
    });
    expect(request?.requestId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(useGitStore.getState().status).toMatchObject({ branch: "main", unstaged: 1, untracked: 1 });
  });

  it("passes the tool's failure on, with empty changes", async () => {
    execAnswer = { success: false, error: "fatal: not a git repository" };
    await handleGitStatusRequest({ requestId: "g1" });
    expect(sent()).toEqual([
      {
        type: "git.status.result",
        data: { requestId: "g1", success: false, changes: [], rawStatus: "", error: "fatal: not a git repository" },
      },
    ]);
  });

  it("answers 'unknown' when the handling throws", async () => {
    vi.mocked(executor.handleToolCallRequest).mockRejectedValueOnce(new Error("executor broke"));
    await handleGitStatusRequest({});
    expect(sent()).toEqual([
      { type: "git.status.result", data: { requestId: "unknown", success: false, error: "executor broke" } },
    ]);
  });

  it("rejects when not even the failure answer can be sent", async () => {
    failSend = true;
    await expect(handleGitStatusRequest({ requestId: "g1" })).rejects.toThrow("ws not connected");
    expect(bridge.calls.filter((c) => c.cmd === "ws_send")).toHaveLength(2);
  });
});
