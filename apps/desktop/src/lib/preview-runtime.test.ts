import { afterEach, describe, expect, it, vi } from "vitest";

import { usePreviewStore } from "../stores/preview-store";
import { installFakeBridge } from "../test/fake-bridge";
import { maybeHandlePreviewControlMessage } from "./preview-runtime";

afterEach(() => usePreviewStore.getState().reset());

const frames = (bridge: ReturnType<typeof installFakeBridge>) =>
  bridge.calls.filter((c) => c.cmd === "ws_send").map((c) => JSON.parse((c.args as { json: string }).json));

describe("preview control messages", () => {
  it("never opens a tunnel on the gateway's word: progress, then a result asking for local approval", async () => {
    const bridge = installFakeBridge();
    expect(
      maybeHandlePreviewControlMessage({ type: "preview:start_tunnel", requestId: "q", payload: { port: 3000 } }),
    ).toBe(true);
    await vi.waitFor(() => expect(frames(bridge)).toHaveLength(2));
    expect(bridge.calls.map((c) => c.cmd)).not.toContain("preview_start_tunnel");
    expect(frames(bridge)[0]).toMatchObject({
      type: "preview:tunnel_progress",
      data: { port: 3000, code: "LOCAL_APPROVAL_REQUIRED" },
    });
    expect(frames(bridge)[1]).toEqual({
      type: "preview:tunnel_result",
      requestId: "q",
      success: false,
      code: "LOCAL_APPROVAL_REQUIRED",
      data: { port: 3000, requiresLocalApproval: true },
      error: "Desktop preview tunnel requires explicit local approval",
    });
  });

  it.each([0, 70000, 3000.5, "3000"])("answers a start for port %j with the port error", async (port) => {
    const bridge = installFakeBridge();
    maybeHandlePreviewControlMessage({ type: "preview:start_tunnel", requestId: "q", data: { port } });
    await vi.waitFor(() => expect(frames(bridge)).toHaveLength(1));
    expect(frames(bridge)[0]).toEqual({
      type: "preview:tunnel_result",
      requestId: "q",
      success: false,
      data: {},
      error: "Preview port must be an integer between 1 and 65535",
    });
  });

  it("answers a scan with localIP, keeping localIp in the store", async () => {
    const scan = { ports: [], localIp: "10.0.0.2", hostname: "h", timestamp: "2026-01-01T00:00:00Z" };
    const bridge = installFakeBridge((cmd) => (cmd === "preview_scan_ports" ? scan : null));
    maybeHandlePreviewControlMessage({ type: "preview:scan", requestId: "q" });
    await vi.waitFor(() => expect(frames(bridge)).toHaveLength(1));
    expect(frames(bridge)[0]).toEqual({
      type: "preview:scan_result",
      requestId: "q",
      data: { success: true, ports: [], localIP: "10.0.0.2", hostname: "h", timestamp: "2026-01-01T00:00:00Z" },
    });
    expect(usePreviewStore.getState().localIp).toBe("10.0.0.2");
  });

  it.each([
    ["boom", new Error("boom"), "boom"],
    ["without usable text", { code: 7 }, "Desktop preview runtime failed"],
  ])("answers a scan rejected %s with its failure", async (_, failure, text) => {
    const bridge = installFakeBridge((cmd) => {
      if (cmd === "preview_scan_ports") throw failure;
      return null;
    });
    maybeHandlePreviewControlMessage({ type: "preview:scan", requestId: "s1" });
    await vi.waitFor(() => expect(frames(bridge)).toHaveLength(1));
    expect(JSON.stringify(frames(bridge)[0])).toBe(
      JSON.stringify({ type: "preview:scan_result", requestId: "s1", data: { success: false, error: text } }),
    );
    expect(usePreviewStore.getState()).toMatchObject({ scanning: false, lastError: text });
  });

  it.each([
    ["preview:stop_tunnel", "preview_stop_tunnel", "Desktop preview tunnel stop failed"],
    ["preview:stop_all", "preview_stop_all_tunnels", "Desktop preview tunnel stop all failed"],
  ])("records a failed %s in the store only", async (type, command, text) => {
    const bridge = installFakeBridge((cmd) => {
      if (cmd === command) throw new Error("native failure");
      return null;
    });
    const tunnel = { port: 3000, url: "https://a.example", status: "active" as const, startedAt: "t" };
    usePreviewStore.getState().completeTunnelStart(tunnel);
    maybeHandlePreviewControlMessage({ type, requestId: "q", data: { port: 3000 } });
    await vi.waitFor(() => expect(usePreviewStore.getState().lastError).toBe(text));
    expect(usePreviewStore.getState().tunnels).toEqual([tunnel]);
    expect(frames(bridge)).toEqual([]);
  });
});
