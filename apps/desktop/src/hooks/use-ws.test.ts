import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { bindDesktopRuntimeToAuth, bindSessionStoreToAuth } from "../lib/runtime-auth-binding";
import { resetWsResumeState } from "../lib/ws-dispatch";
import { useAuthStore } from "../stores/auth-store";
import { useCapabilityStore } from "../stores/capability-store";
import { useConnectionStore } from "../stores/connection-store";
import { useSessionStore } from "../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { createFakePrefs } from "../test/fake-prefs";
import type { User } from "../types/user";
import { useWs } from "./use-ws";

const user: User = { id: "u1", email: "u1@x.test", name: "U", role: "user", plan: "", planCode: "" };

function jwt(expiresInSeconds: number): string {
  const exp = Math.floor(Date.now() / 1000) + expiresInSeconds;
  const body = btoa(JSON.stringify({ sub: "u1", exp })).replace(/=+$/, "");
  return `eyJhbGciOiJIUzI1NiJ9.${body}.sig`;
}

let bridge: FakeBridge;
let failConnect: string | null;
let heldDisconnect: Promise<void> | null;

beforeEach(() => {
  failConnect = null;
  heldDisconnect = null;
  const prefs = createFakePrefs();
  bridge = installFakeBridge((cmd, args) => {
    if (cmd.startsWith("plugin:store|")) return prefs.answer(cmd, args);
    if (cmd === "auth_refresh") return { accessToken: "fresh-token" };
    if (cmd === "ws_connect" && failConnect !== null) throw failConnect;
    if (cmd === "ws_disconnect" && heldDisconnect !== null) {
      const held = heldDisconnect;
      heldDisconnect = null;
      return held.then(() => null);
    }
    return null;
  });
  useSessionStore.setState({ hydrated: true, workspace: { path: "/w", name: "w" } });
});

afterEach(() => {
  resetWsResumeState();
  useAuthStore.getState().clearSession();
  useSessionStore.getState().reset();
  useConnectionStore.getState().reset();
});

const commands = () => bridge.calls.map((c) => c.cmd).filter((c) => !c.startsWith("plugin:store|"));
const connects = () => bridge.calls.filter((c) => c.cmd === "ws_connect");
const optsOf = (index: number) => (connects()[index]?.args as { opts: Record<string, unknown> }).opts;

function channelOf(index: number): number {
  const events = (connects()[index]?.args as { events: string }).events;
  return Number(events.replace("__CHANNEL__:", ""));
}

function send(channel: number, event: unknown) {
  act(() => bridge.fire(channel, event));
}

describe("useWs", () => {
  it("refreshes a token close to expiry, connects, and resumes after the native client reconnects", async () => {
    useAuthStore.getState().setSession({ accessToken: jwt(30), user });
    renderHook(() => useWs());
    await waitFor(() => expect(connects()).toHaveLength(1));
    expect(commands().indexOf("auth_refresh")).toBeLessThan(commands().indexOf("ws_connect"));
    const first = optsOf(0);
    expect(first).toMatchObject({
      url: "wss://gateway.kestrovale.com/ws",
      token: "fresh-token",
      clientVersion: "0.1.20",
      workspaceRoot: "/w",
      workspaceId: "desktop:/w",
    });
    expect(String(first.deviceId)).toMatch(/^desktop-[0-9a-f-]{36}$/);
    expect(first).not.toHaveProperty("sessionToken");
    expect(useConnectionStore.getState().status).toBe("connecting");

    const channel = channelOf(0);
    send(channel, { kind: "message", data: { type: "hello_ack", sessionId: "r1", sessionToken: "tk" } });
    send(channel, { kind: "message", data: { type: "stream_token", replaySeq: 9 } });
    send(channel, { kind: "message", data: { type: "stream_token", replaySeq: 7 } });
    send(channel, { kind: "message", data: { type: "stream_token" } });
    expect(useConnectionStore.getState().runtimeState).toBe("ready");

    const before = commands().length;
    send(channel, { kind: "status", status: "reconnecting" });
    await waitFor(() => expect(connects()).toHaveLength(2));
    const after = commands().slice(before);
    expect(after.indexOf("ws_disconnect")).toBeGreaterThanOrEqual(0);
    expect(after.indexOf("ws_disconnect")).toBeLessThan(after.indexOf("ws_connect"));
    expect(optsOf(1)).toMatchObject({ sessionToken: "tk", lastSeq: 10, resuming: true, deviceId: first.deviceId });

    // Events still arriving on the superseded connection's channel are dropped.
    send(channel, { kind: "message", data: { type: "hello_ack", sessionId: "stale" } });
    expect(useSessionStore.getState().runtimeSessionId).not.toBe("stale");
  });

  it("does not refresh a token far from expiry", async () => {
    const token = jwt(3600);
    useAuthStore.getState().setSession({ accessToken: token, user });
    renderHook(() => useWs());
    await waitFor(() => expect(connects()).toHaveLength(1));
    expect(commands()).not.toContain("auth_refresh");
    expect(optsOf(0).token).toBe(token);
  });

  it("reports a failed connect and tries again on the next change of an input", async () => {
    failConnect = "invalid args for ws_connect: missing field `url`";
    useAuthStore.getState().setSession({ accessToken: "opaque", user });
    renderHook(() => useWs());
    await waitFor(() => expect(useConnectionStore.getState().status).toBe("disconnected"));
    expect(useConnectionStore.getState()).toMatchObject({
      runtimeState: "idle",
      lastError: "invalid args for ws_connect: missing field `url`",
    });
    failConnect = null;
    act(() => useAuthStore.setState({ accessToken: "opaque-2" }));
    await waitFor(() => expect(connects()).toHaveLength(2));
  });

  it("lets a slow disconnect of the old connection finish before the next one connects", async () => {
    useAuthStore.getState().setSession({ accessToken: jwt(3600), user });
    renderHook(() => useWs());
    await waitFor(() => expect(connects()).toHaveLength(1));
    let release = () => {};
    heldDisconnect = new Promise((resolve) => (release = resolve));
    act(() => useSessionStore.setState({ workspace: { path: "/v", name: "v" } }));
    await waitFor(() => expect(commands().filter((c) => c === "ws_disconnect")).toHaveLength(2));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(connects()).toHaveLength(1);
    release();
    await waitFor(() => expect(connects()).toHaveLength(2));
    expect(optsOf(1)).toMatchObject({ workspaceRoot: "/v" });
    expect(commands().slice(-3)).toEqual(["ws_disconnect", "ws_disconnect", "ws_connect"]);
  });

  it("waits for the workspace settings and connects without a workspace", async () => {
    useSessionStore.setState({ hydrated: false, workspace: null });
    useAuthStore.getState().setSession({ accessToken: "opaque", user });
    renderHook(() => useWs());
    expect(connects()).toHaveLength(0);
    act(() => useSessionStore.setState({ hydrated: true }));
    await waitFor(() => expect(connects()).toHaveLength(1));
    expect(optsOf(0)).not.toHaveProperty("workspaceRoot");
    expect(optsOf(0)).not.toHaveProperty("workspaceId");
  });

  it("announces the active conversation once per runtime session", async () => {
    useAuthStore.getState().setSession({ accessToken: "opaque", user });
    useSessionStore.setState({ conversationId: "c1" });
    renderHook(() => useWs());
    await waitFor(() => expect(connects()).toHaveLength(1));
    const channel = channelOf(0);
    send(channel, { kind: "message", data: { type: "hello_ack", sessionId: "r1" } });
    act(() => useSessionStore.setState({ conversationId: "c1" }));
    send(channel, { kind: "message", data: { type: "hello_ack", sessionId: "r2" } });
    const sent = bridge.calls
      .filter((c) => c.cmd === "ws_send")
      .map((c) => JSON.parse((c.args as { json: string }).json))
      .filter((m) => m.type === "set_active_conversation");
    expect(sent.map((m) => m.data.targetSession)).toEqual(["r1", "r2"]);
    expect(sent[0].data).toMatchObject({ conversationId: "c1", workspaceId: "desktop:/w" });
    expect(sent[0].data.timestamp).toMatch(/Z$/);
  });

  it("runs the user-scoped reset once when the user signs out", async () => {
    const stopRuntime = bindDesktopRuntimeToAuth();
    const stopSession = bindSessionStoreToAuth();
    useAuthStore.getState().setSession({ accessToken: "opaque", user });
    renderHook(() => useWs());
    await waitFor(() => expect(connects()).toHaveLength(1));
    const reset = vi.spyOn(useCapabilityStore.getState(), "reset");

    act(() => useAuthStore.getState().clearSession());
    // The session store rebuilds itself for nobody; each of its changes re-runs the connection hook.
    await waitFor(() => expect(useSessionStore.getState().hydrated).toBe(true));
    await act(async () => {});
    expect(reset).toHaveBeenCalledTimes(1);
    stopSession();
    stopRuntime();
  });
});
