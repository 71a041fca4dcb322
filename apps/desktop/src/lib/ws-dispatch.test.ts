import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useCapabilityStore } from "../stores/capability-store";
import { useCheckpointStore } from "../stores/checkpoint-store";
import { useConnectionStore } from "../stores/connection-store";
import { useMcpManagerStore } from "../stores/mcp-manager-store";
import { useMobilePreviewStore } from "../stores/mobile-preview-store";
import { usePreviewStore } from "../stores/preview-store";
import { useSessionStore } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";
import { useTodoStore } from "../stores/todo-store";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import type { WsEvent } from "../types/native-ipc";
import { getSessionSnapshotClient, SessionSnapshotClient, setSessionSnapshotClient } from "./session-snapshot";
import { sendByokRequest } from "./byok-rpc";
import {
  dispatchWsEvent,
  getWsResumeSnapshot,
  readMissedMessages,
  resetWsResumeState,
  routeAccepts,
} from "./ws-dispatch";

const message = (data: unknown): WsEvent => ({ kind: "message", data });
let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
  getWsResumeSnapshot("/w");
});

afterEach(() => {
  resetWsResumeState();
  setSessionSnapshotClient(null);
  useConnectionStore.getState().reset();
  useCapabilityStore.getState().reset();
  useSessionStore.getState().reset();
  useTimelineStore.getState().reset();
  useMcpManagerStore.getState().reset();
  usePreviewStore.getState().reset();
  useCheckpointStore.getState().reset();
  useTodoStore.getState().reset();
  useMobilePreviewStore.setState(useMobilePreviewStore.getInitialState(), true);
});

const sentFrames = () =>
  bridge.calls.filter((c) => c.cmd === "ws_send").map((c) => JSON.parse((c.args as { json: string }).json));

describe("resume state", () => {
  it("tracks lastSeq by replaySeq, never backwards, and by one without it", () => {
    dispatchWsEvent(message({ type: "hello_ack", sessionId: "r1", sessionToken: "tk" }));
    dispatchWsEvent(message({ type: "stream_token", replaySeq: 9 }));
    expect(getWsResumeSnapshot("/w")).toEqual({ sessionToken: "tk", lastSeq: 9, resuming: true });
    dispatchWsEvent(message({ type: "stream_token", replaySeq: 7 }));
    expect(getWsResumeSnapshot("/w").lastSeq).toBe(9);
    dispatchWsEvent(message({ type: "stream_token" }));
    dispatchWsEvent(message({ type: "agent_progress", replaySeq: 50 }));
    expect(getWsResumeSnapshot("/w").lastSeq).toBe(10);
  });

  it("forgets the resume data for another folder and on a hello_ack without token", () => {
    dispatchWsEvent(message({ type: "hello_ack", sessionId: "r1", sessionToken: "tk" }));
    expect(getWsResumeSnapshot("/other")).toEqual({});
    expect(getWsResumeSnapshot("/w")).toEqual({});

    dispatchWsEvent(message({ type: "hello_ack", sessionId: "r1", sessionToken: "tk" }));
    dispatchWsEvent(message({ type: "stream_start", replaySeq: 4 }));
    dispatchWsEvent(message({ type: "hello_ack", sessionId: "r2" }));
    expect(getWsResumeSnapshot("/w")).toEqual({});
  });

  it("orders missed messages by replaySeq, stable, skipping hello_ack and non-object data", () => {
    const missed = readMissedMessages([
      { type: "stream_token", replaySeq: 3, data: { n: "three" } },
      { type: "stream_token", replaySeq: 1, data: { n: "first one" } },
      { type: "hello_ack", replaySeq: 0, data: {} },
      { type: "stream_token", replaySeq: 2, data: [1] },
      { type: "stream_token", replaySeq: -1, data: {} },
      { type: "stream_token", replaySeq: 1, data: { n: "second one" } },
    ]);
    expect(missed.map((m) => m.data.n)).toEqual(["first one", "second one", "three"]);
  });

  it("replays missed messages through the dispatcher, advancing lastSeq", () => {
    dispatchWsEvent(
      message({
        type: "hello_ack",
        sessionId: "r1",
        sessionToken: "tk",
        missedMessages: [
          { type: "stream_complete", replaySeq: 12, data: {} },
          { type: "stream_token", replaySeq: 11, data: {} },
        ],
      }),
    );
    expect(getWsResumeSnapshot("/w").lastSeq).toBe(12);
  });
});

describe("handshake", () => {
  it("marks the runtime ready and stores capabilities and the client feature map", () => {
    useConnectionStore.getState().setRuntimeState("awaiting_handshake");
    dispatchWsEvent(
      message({
        type: "hello_ack",
        sessionId: "r1",
        capabilities: ["chat", "", 5],
        features: { client: { chat: true }, role: { chat: true, mcp: "yes" } },
      }),
    );
    expect(useSessionStore.getState().runtimeSessionId).toBe("r1");
    expect(useConnectionStore.getState()).toMatchObject({ status: "connected", runtimeState: "ready" });
    expect(useCapabilityStore.getState()).toMatchObject({
      hydrated: true,
      capabilities: ["chat"],
      features: { global: {}, role: {}, client: { chat: true } },
    });
  });

  it("leaves the runtime waiting after a hello_ack with an empty session id", () => {
    dispatchWsEvent({ kind: "status", status: "connected" });
    dispatchWsEvent(message({ type: "hello_ack", sessionId: "" }));
    expect(useConnectionStore.getState().runtimeState).toBe("awaiting_handshake");
    expect(useSessionStore.getState().runtimeSessionId).toBeNull();
  });

  it("asks the snapshot client for the active conversation after a hello_ack", () => {
    const sent: string[] = [];
    setSessionSnapshotClient(new SessionSnapshotClient(async (json) => void sent.push(json)));
    useSessionStore.setState({ workspace: { path: "/w", name: "w" }, conversationId: "c1" });
    dispatchWsEvent(message({ type: "hello_ack", sessionId: "r1" }));
    expect(JSON.parse(sent[0] ?? "{}")).toMatchObject({
      type: "plan_snapshot_request",
      data: { workspaceId: "desktop:/w", conversationId: "c1" },
    });
  });

  it("tears the runtime down on an error without text and keeps the socket open", () => {
    setSessionSnapshotClient(new SessionSnapshotClient(async () => {}));
    dispatchWsEvent(message({ type: "hello_ack", sessionId: "r1", sessionToken: "tk", capabilities: ["chat"] }));
    dispatchWsEvent(message({ type: "error" }));
    expect(useConnectionStore.getState()).toMatchObject({
      status: "disconnected",
      runtimeState: "idle",
      lastError: "Gateway rejected the desktop runtime connection.",
    });
    expect(useCapabilityStore.getState().hydrated).toBe(false);
    expect(useSessionStore.getState().runtimeSessionId).toBeNull();
    expect(getSessionSnapshotClient()).toBeNull();
    expect(getWsResumeSnapshot("/w")).toEqual({});
    expect(bridge.calls.map((c) => c.cmd)).not.toContain("ws_disconnect");
  });

  it("closes the native connection on auth.error and shows the payload's text", () => {
    dispatchWsEvent(message({ type: "auth.error", data: { message: "Token expired" } }));
    expect(useConnectionStore.getState().lastError).toBe("Token expired");
    expect(bridge.calls.map((c) => c.cmd)).toContain("ws_disconnect");
  });
});

describe("connection events", () => {
  it("applies status and error events and marks the link alive on any message", () => {
    dispatchWsEvent({ kind: "error", message: "connection reset" });
    expect(useConnectionStore.getState()).toMatchObject({ lastError: "connection reset", status: "disconnected" });
    dispatchWsEvent({ kind: "status", status: "reconnecting" });
    expect(useConnectionStore.getState()).toMatchObject({
      status: "reconnecting",
      lastError: null,
      runtimeState: "awaiting_handshake",
    });
    useConnectionStore.getState().setError("stale");
    dispatchWsEvent(message([1, 2]));
    expect(useConnectionStore.getState()).toMatchObject({ status: "connected", lastError: null });
  });
});

describe("message steps", () => {
  it("marks the link alive for a message without a type and does nothing else", () => {
    useConnectionStore.setState({ status: "disconnected", lastError: "stale" });
    dispatchWsEvent(message([1]));
    expect(useConnectionStore.getState()).toMatchObject({ status: "connected", lastError: null, runtimeState: "idle" });
    expect(useTimelineStore.getState().items).toEqual([]);
    expect(bridge.calls).toEqual([]);
  });

  it("drops a targeted message during the handshake and accepts it while idle", () => {
    const targeted = { type: "stream_start", messageId: "m1", targetSession: "r9" };
    dispatchWsEvent({ kind: "status", status: "connected" });
    dispatchWsEvent(message(targeted));
    expect(useTimelineStore.getState().items).toEqual([]);

    useConnectionStore.getState().setRuntimeState("idle");
    dispatchWsEvent(message(targeted));
    expect(useTimelineStore.getState().items.map((i) => i.id)).toEqual(["m1"]);
  });

  it("reads the fields of payload only when payload and data are both objects", () => {
    dispatchWsEvent(message({ type: "queue.position", payload: { position: 3 }, data: { position: 9 } }));
    expect(useTimelineStore.getState().items).toMatchObject([
      { text: "Your request is in the slow queue (position 3)." },
    ]);
  });

  it("fails only the waiting key request on its error, and resets the runtime on an unknown one", async () => {
    useTimelineStore.getState().appendSystemNotice({ variant: "info", text: "kept" });
    const reply = sendByokRequest("api_keys.list", "api-keys-list", undefined, 15_000);
    await vi.waitFor(() => expect(sentFrames()).toHaveLength(1));
    const requestId = sentFrames()[0].requestId as string;
    expect(requestId).toMatch(/^api-keys-list-[0-9a-f-]{36}$/);

    dispatchWsEvent(message({ type: "error", requestId, error: { code: "BYOK_NO_KEY", message: "no key" } }));
    await expect(reply).rejects.toMatchObject({ message: "no key", code: "BYOK_NO_KEY" });
    expect(useConnectionStore.getState()).toMatchObject({ status: "connected", lastError: null });
    expect(useTimelineStore.getState().items).toHaveLength(1);

    dispatchWsEvent(message({ type: "error", requestId: "api-keys-list-unknown", message: "rejected" }));
    expect(useConnectionStore.getState()).toMatchObject({ status: "disconnected", lastError: "rejected" });
    expect(useTimelineStore.getState().items).toEqual([]);
  });

  it("leaves a preview request without requestId to the switch, which drops it", () => {
    dispatchWsEvent(message({ type: "preview:scan" }));
    dispatchWsEvent(message({ type: "preview:stop_all", requestId: "" }));
    expect(bridge.calls).toEqual([]);
  });

  it("hands MCP settings messages and preview requests to their subsystems, whatever runtime they name", async () => {
    useSessionStore.setState({ runtimeSessionId: "r1" });
    dispatchWsEvent(message({ type: "user_settings_error", error: "settings down", targetSession: "r2" }));
    expect(useMcpManagerStore.getState().error).toBe("settings down");
    dispatchWsEvent(
      message({
        type: "user_settings_response",
        targetSession: "r2",
        data: { type: "installed_mcp_servers", servers: [{ id: "s1", name: "One" }] },
      }),
    );
    expect(useMcpManagerStore.getState()).toMatchObject({ servers: [{ id: "s1", displayName: "One" }], error: null });

    dispatchWsEvent(
      message({ type: "preview:start_tunnel", requestId: "q1", targetSession: "r2", data: { port: 3000 } }),
    );
    await vi.waitFor(() =>
      expect(sentFrames().map((f) => [f.type, f.requestId])).toEqual([
        ["preview:tunnel_progress", "q1"],
        ["preview:tunnel_result", "q1"],
      ]),
    );
  });
});

describe("requests that act on this machine", () => {
  const MACHINE_TYPES = [
    "tool_call_request",
    "tool_call_cancel",
    "terminal_operation_request",
    "mcp.server.start",
    "mcp.server.stop",
    "mcp.tool.execute",
    "fs:list_directory",
    "fs:read_file",
    "file_list",
    "file_read",
    "read_file",
    "git.status",
  ];

  it.each([
    { held: "r1", target: "r2", accepted: false },
    { held: "r1", target: "r1", accepted: true },
    { held: "r1", target: undefined, accepted: true },
    { held: "r1", target: "", accepted: true },
    { held: null, target: "r2", accepted: true },
  ])("runtime $held, targetSession $target: accepted $accepted", ({ held, target, accepted }) => {
    useSessionStore.setState({ runtimeSessionId: held });
    // Also during the handshake: these rows ask only whether another runtime is named.
    useConnectionStore.getState().setRuntimeState("awaiting_handshake");
    const payload = target === undefined ? {} : { targetSession: target };
    for (const type of MACHINE_TYPES) expect([type, routeAccepts(type, payload)]).toEqual([type, accepted]);
  });

  it("runs nothing and answers nothing for another runtime's MCP start; runs this runtime's", async () => {
    useSessionStore.setState({ runtimeSessionId: "r1" });
    const start = (targetSession: string) => ({
      type: "mcp.server.start",
      data: { targetSession, config: { serverId: "s1", command: "npx" } },
    });
    dispatchWsEvent(message(start("r2")));
    dispatchWsEvent(message(start("r1")));
    await vi.waitFor(() => expect(bridge.calls.map((c) => c.cmd)).toContain("mcp_start_server"));
    expect(bridge.calls.filter((c) => c.cmd === "mcp_start_server")).toHaveLength(1);
  });

  it("runs nothing and answers nothing for another runtime's tool call", async () => {
    useSessionStore.setState({ runtimeSessionId: "r1", workspace: { path: "/w", name: "w" } });
    const call = (requestId: string, targetSession: string) =>
      message({
        type: "tool_call_request",
        data: { requestId, tool: "read_file", args: { path: "a" }, targetSession },
      });
    dispatchWsEvent(call("foreign", "r2"));
    dispatchWsEvent(call("own", "r1"));
    await vi.waitFor(() => expect(sentFrames().some((f) => JSON.stringify(f).includes("own"))).toBe(true));
    expect(JSON.stringify(bridge.calls)).not.toContain("foreign");
  });

  it("reports a failed deferred MCP handler as the connection's last error", async () => {
    dispatchWsEvent(message({ type: "mcp.server.stop", data: {} }));
    expect(useConnectionStore.getState().lastError).toBeNull();
    await vi.waitFor(() =>
      expect(useConnectionStore.getState().lastError).toBe("Missing serverId in mcp.server.stop payload"),
    );
    expect(sentFrames()).toEqual([]);
  });
});

describe("git status and work-unit requests", () => {
  it("answers 'git.status' through the deferred handler with the message's requestId", async () => {
    bridge = installFakeBridge((cmd) =>
      cmd === "exec_tool" ? { success: true, result: { status: "", branch: "main" } } : null,
    );
    vi.spyOn(console, "info").mockImplementation(() => {});
    useSessionStore.setState({ workspace: { path: "/w", name: "w" } });
    dispatchWsEvent(message({ type: "git.status", requestId: "g1" }));
    expect(sentFrames()).toEqual([]);
    await vi.waitFor(() =>
      expect(sentFrames()).toEqual([
        {
          type: "git.status.result",
          data: { requestId: "g1", success: true, branch: "main", changes: [], rawStatus: "" },
        },
      ]),
    );
    vi.restoreAllMocks();
  });

  it("hands a work-unit request its top-level requestId; another runtime's gets no answer", async () => {
    useSessionStore.setState({ runtimeSessionId: "r1" });
    const request = (requestId: string, targetSession?: string) =>
      message({ type: "workspace.worktree.remove", requestId, data: { workUnitId: "u1", targetSession } });
    dispatchWsEvent(request("foreign", "r2"));
    dispatchWsEvent(request("own", "r1"));
    await vi.waitFor(() => expect(sentFrames()).toHaveLength(1));
    expect(sentFrames()[0]).toMatchObject({
      type: "workspace.worktree.remove.result",
      requestId: "own",
      data: { status: "failed", failureReason: "workspace, workUnitId, and path are required", targetSession: "r1" },
    });
  });
});

describe("checkpoint and TODO messages", () => {
  it("shows 'checkpoint.error' as the connection error, unfiltered, after the message cleared it", () => {
    useSessionStore.setState({ runtimeSessionId: "r1" });
    dispatchWsEvent(message({ type: "checkpoint.error", data: { targetSession: "r2" } }));
    expect(useConnectionStore.getState().lastError).toBe("Checkpoint operation failed");
    expect(useTimelineStore.getState().items).toMatchObject([
      { variant: "error", text: "Checkpoint operation failed" },
    ]);
  });

  it("filters 'checkpoint.created' by the nested record's workspace and applies TODO lists", () => {
    useSessionStore.setState({ workspace: { path: "/w", name: "w" } });
    const created = (workspaceId: string) => ({
      type: "checkpoint.created",
      data: {
        workspaceId: "desktop:/w",
        checkpoint: { id: workspaceId, workspaceId, fileUri: "a", createdAt: 1, createdBy: "u" },
      },
    });
    dispatchWsEvent(message(created("desktop:/other")));
    dispatchWsEvent(message(created("desktop:/w")));
    expect(useCheckpointStore.getState().checkpoints.map((c) => c.id)).toEqual(["desktop:/w"]);

    dispatchWsEvent(message({ type: "todo.error", payload: { message: "scan refused" } }));
    expect(useTodoStore.getState().error).toBe("scan refused");
  });
});

describe("tool completions", () => {
  it("reload a running phone preview after a write, not after a tool error or for another runtime", async () => {
    const preview = useMobilePreviewStore.getState();
    preview.setWorkspacePath("/w");
    preview.selectProjectRoot("/w/app");
    preview.applyStartResult({ projectRoot: "/w/app", port: 19006, pid: 7 });
    useSessionStore.setState({ runtimeSessionId: "r1" });
    const write = (type: string, targetSession = "r1") =>
      message({ type, data: { toolName: "Edit", path: "/w/app/src/App.js", targetSession } });

    dispatchWsEvent(write("tool_execution_error"));
    dispatchWsEvent(write("ai.stream.tool.complete", "r2"));
    dispatchWsEvent(write("ai.stream.tool.complete"));
    dispatchWsEvent(write("tool_execution_completed"));
    const reloads = () => bridge.calls.filter((c) => c.cmd === "mobile_preview_reload");
    await vi.waitFor(() => expect(reloads()).toHaveLength(2));
    expect(reloads()[0]?.args).toEqual({ workspacePath: "/w", projectRoot: "/w/app" });
  });
});
