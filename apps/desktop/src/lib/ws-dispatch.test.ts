import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useCapabilityStore } from "../stores/capability-store";
import { useConnectionStore } from "../stores/connection-store";
import { useSessionStore } from "../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import type { WsEvent } from "../types/native-ipc";
import { getSessionSnapshotClient, SessionSnapshotClient, setSessionSnapshotClient } from "./session-snapshot";
import { dispatchWsEvent, getWsResumeSnapshot, readMissedMessages, resetWsResumeState } from "./ws-dispatch";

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
});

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
