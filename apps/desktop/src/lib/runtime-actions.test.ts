import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useAgentStore } from "../stores/agent-store";
import { useAuthStore } from "../stores/auth-store";
import { useByokStore } from "../stores/byok-store";
import { useConnectionStore } from "../stores/connection-store";
import { useContextStore } from "../stores/context-store";
import { useSessionStore } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { editAndResend } from "./chat/resend";
import { runtimeActions as actions } from "./runtime-actions";

const NOT_READY = "Desktop runtime session is not ready yet. Wait for connection to finish and try again.";
const WORKSPACE = { path: "/work/repo", name: "repo" };

let bridge: FakeBridge;
let sendFailure: string | null;
const files: Record<string, string> = {};

const sentFrames = () =>
  bridge.calls
    .filter((c) => c.cmd === "ws_send")
    .map((c) => JSON.parse((c.args as { json: string }).json) as { type: string; data: Record<string, unknown> });
const lastData = () => sentFrames().at(-1)?.data ?? {};

beforeEach(() => {
  sendFailure = null;
  bridge = installFakeBridge((cmd, args) => {
    if (cmd === "ws_send" && sendFailure !== null) return Promise.reject(sendFailure);
    if (cmd === "workspace_read_file") {
      const content = files[String(args.path)];
      return content === undefined ? Promise.reject("no such file") : content;
    }
    return null;
  });
  useSessionStore.setState({ runtimeSessionId: "runtime-1", conversationId: "conv-1", workspace: WORKSPACE });
});

afterEach(() => {
  vi.unstubAllGlobals();
  for (const key of Object.keys(files)) delete files[key];
  useSessionStore.getState().reset();
  useConnectionStore.getState().reset();
  useContextStore.getState().reset();
  useAgentStore.getState().reset();
  useTimelineStore.getState().reset();
  useByokStore.setState({ usageMode: "SAAS", activeProvider: null, configs: {} });
  useAuthStore.setState({ accessToken: null });
});

describe("the common send step", () => {
  it("sends nothing and resolves without a runtime session", async () => {
    useSessionStore.setState({ runtimeSessionId: null });
    await expect(actions.pauseBackgroundAgent("a")).resolves.toBeUndefined();
    expect(useConnectionStore.getState().lastError).toBe(NOT_READY);
    expect(sentFrames()).toEqual([]);
  });

  it("switches plan mode to ask before accepting a plan, also when nothing can be sent", async () => {
    useSessionStore.setState({ permissionMode: "plan", runtimeSessionId: null });
    await actions.acceptPlan("p1");
    expect(useSessionStore.getState().permissionMode).toBe("ask");
    expect(sentFrames()).toEqual([]);

    useSessionStore.setState({ permissionMode: "plan", runtimeSessionId: "runtime-1" });
    await actions.acceptPlan("p1");
    expect(sentFrames()[0]).toMatchObject({
      type: "ai.plan.accept",
      data: { planId: "p1", conversationId: "conv-1", targetSession: "runtime-1", planModeActive: true },
    });
  });

  it("rejects a pending tool through the approve-tool message", async () => {
    useConnectionStore.getState().setError("stale");
    await actions.rejectBackgroundAgentTool("a", "t");
    expect(sentFrames()).toEqual([
      {
        type: "background.agent.approve.tool",
        data: {
          agentId: "a",
          toolCallId: "t",
          decision: "reject",
          conversationId: "conv-1",
          targetSession: "runtime-1",
        },
      },
    ]);
    expect(useConnectionStore.getState().lastError).toBeNull();
  });

  it("reports a failed send and rejects", async () => {
    sendFailure = "ws not connected";
    await expect(actions.cancelBackgroundAgent("a")).rejects.toThrow("ws not connected");
    expect(useConnectionStore.getState().lastError).toBe("ws not connected");
    sendFailure = "";
    await expect(actions.listBackgroundAgents()).rejects.toThrow("Could not send runtime action to Gateway.");
  });

  it("needs an open workspace for the checkpoint actions", async () => {
    useSessionStore.setState({ workspace: null });
    await actions.listCheckpoints();
    expect(useConnectionStore.getState().lastError).toBe(
      "A workspace must be open on desktop before using this action.",
    );
    expect(sentFrames()).toEqual([]);

    useSessionStore.setState({ workspace: WORKSPACE });
    await actions.renameCheckpoint("cp", "Before refactor");
    expect(sentFrames()[0]).toEqual({
      type: "checkpoint.rename",
      data: {
        workspaceId: expect.stringMatching(/^desktop:/),
        checkpointId: "cp",
        name: "Before refactor",
        conversationId: "conv-1",
        targetSession: "runtime-1",
      },
    });
  });
});

describe("spawning a background agent", () => {
  it("sends no context with nothing selected and none given", async () => {
    await actions.spawnBackgroundAgent("Fix the tests");
    const frame = sentFrames()[0];
    expect(frame?.type).toBe("background.agent.spawn");
    expect(frame?.data).toMatchObject({ task: "Fix the tests", surfaceMode: "agent", executionRoute: "BUILD" });
    expect(frame?.data.config).toEqual({ workspaceId: expect.stringMatching(/^desktop:/) });
  });

  it("sends one entry per file, the workspace content winning, and drops unreadable files", async () => {
    files["src/a.ts"] = "from disk";
    useContextStore.getState().toggleFile({ path: "/work/repo/src/a.ts", relPath: "src/a.ts", name: "a.ts" });
    useContextStore.getState().toggleFile({ path: "/work/repo/gone.ts", relPath: "gone.ts", name: "gone.ts" });
    await actions.spawnBackgroundAgent("Task", {
      context: {
        files: [
          { path: "README.md", content: "readme" },
          { path: "src/a.ts", content: "stale" },
        ],
      },
    });
    const context = (lastData().config as { context: Record<string, unknown> }).context;
    expect(context.files).toEqual([
      { path: "README.md", content: "readme" },
      { path: "src/a.ts", content: "from disk" },
    ]);
    expect(context.selectedWorkspaceContext).toMatchObject({ source: "desktop_context_picker" });
  });

  it("keeps the caller's provider without a key signal and takes the signal's with one", async () => {
    await actions.spawnBackgroundAgent("Task", { provider: "p" });
    expect(lastData().config).toMatchObject({ provider: "p" });
    expect(lastData().config).not.toHaveProperty("isBYOK");

    useByokStore.setState({
      usageMode: "BYOK",
      activeProvider: "anthropic",
      configs: { anthropic: { hasKey: true, model: "own-model" } },
    });
    await actions.spawnBackgroundAgent("Task", { provider: "p" });
    expect(lastData().config).toMatchObject({
      provider: "anthropic",
      model: "own-model",
      usageMode: "BYOK",
      isBYOK: true,
      byok: { enabled: true, provider: "anthropic", model: "own-model" },
    });
  });
});

describe("checkpoint restore calls", () => {
  const fetchMock = vi.fn<typeof fetch>();
  const ok = (data: unknown) => new Response(JSON.stringify({ success: true, data }), { status: 200 });

  it("merges the returned checkpoint in place, or first, without re-sorting", async () => {
    vi.stubGlobal("fetch", fetchMock);
    useAuthStore.setState({ accessToken: "tok" });
    const stored = (id: string, createdAt: number) => ({
      id,
      workUnitId: "wu",
      kind: "git",
      status: "ready",
      createdAt,
    });
    useAgentStore
      .getState()
      .upsert({ id: "a", workUnitId: "wu", source: "background", title: "a", status: "running", progress: 0 });
    useAgentStore.getState().setWorkspaceState("wu", { checkpoints: [stored("c1", 1), stored("c2", 2)] });

    fetchMock.mockResolvedValueOnce(
      ok({ approvalSession: { sessionId: "s1", state: "pending" }, checkpoint: { id: "c2", status: "previewing" } }),
    );
    expect(await actions.requestCheckpointRestorePreview("wu", "c2", "why")).toBe("s1");
    fetchMock.mockResolvedValueOnce(ok({ approvalSessionId: "s1", state: "done", checkpoint: stored("c0", 0) }));
    await actions.executeCheckpointRestorePreview("wu", "c0", "s1");
    const checkpoints = useAgentStore.getState().agents[0]?.checkpoints ?? [];
    expect(checkpoints.map((c) => `${c.id}:${c.status}`)).toEqual(["c0:ready", "c1:ready", "c2:previewing"]);

    const body = JSON.parse(String(fetchMock.mock.calls[0]?.[1]?.body)) as unknown;
    expect(body).toEqual({ targetSession: "runtime-1", reason: "why" });
    fetchMock.mockImplementation(async () => new Response("", { status: 502 }));
    await expect(actions.refreshAgentWorkspaceState("wu")).rejects.toThrow("HTTP 502");
    expect(useConnectionStore.getState().lastError).toBe("HTTP 502");
  });
});

describe("editing and resending", () => {
  it("does nothing for an assistant message and cuts before a user message, then sends", async () => {
    const send = vi.fn(async () => {});
    const at = (id: string, role: "user" | "assistant", ts: number) => ({ id, role, content: id, ts });
    useSessionStore.setState({
      conversationId: null,
      messages: [at("u1", "user", 1), at("a1", "assistant", 2), at("u2", "user", 3)],
    });
    for (const id of ["u1", "a1", "u2"]) useTimelineStore.getState().appendUserText({ id, content: id, ts: 1 });

    await editAndResend(send, "a1", "new");
    expect(send).not.toHaveBeenCalled();
    expect(useSessionStore.getState().messages).toHaveLength(3);

    await editAndResend(send, "u2", "edited");
    expect(useSessionStore.getState().messages.map((m) => m.id)).toEqual(["u1", "a1"]);
    expect(useTimelineStore.getState().items.map((i) => i.id)).toEqual(["u1", "a1"]);
    expect(send).toHaveBeenCalledWith("edited", []);
  });
});
