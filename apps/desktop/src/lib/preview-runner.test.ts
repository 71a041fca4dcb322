import { afterEach, describe, expect, it, vi } from "vitest";

import { useConnectionStore } from "../stores/connection-store";
import { usePreviewStore } from "../stores/preview-store";
import { installFakeBridge } from "../test/fake-bridge";
import type { PreviewTunnelInfo } from "../types/native-ipc";
import {
  openPreviewUrl,
  scanPreviewPorts,
  startPreviewTunnel,
  stopAllPreviewTunnels,
  stopPreviewTunnel,
} from "./preview-runner";

const TUNNEL: PreviewTunnelInfo = {
  port: 3000,
  url: "https://quiet-river-1234.trycloudflare.com",
  status: "active",
  startedAt: "2026-01-01T00:00:00+00:00",
};

afterEach(() => {
  vi.restoreAllMocks();
  usePreviewStore.getState().reset();
  useConnectionStore.getState().reset();
});

describe("preview runner", () => {
  it("refuses a port outside 1 to 65535 before touching the store or calling a command", async () => {
    const bridge = installFakeBridge();
    const before = { ...usePreviewStore.getState() };
    for (const run of [() => startPreviewTunnel(0), () => stopPreviewTunnel(65536), () => startPreviewTunnel(80.5)]) {
      await expect(run()).rejects.toThrow("Preview port must be an integer between 1 and 65535");
    }
    expect(bridge.calls).toEqual([]);
    expect(usePreviewStore.getState()).toEqual(before);
  });

  it.each([
    ["success false without text", { success: false }, "Preview tunnel failed to start"],
    ["success without a tunnel", { success: true }, "Preview tunnel failed to start"],
    ["its own error text", { success: false, error: "cloudflared exited" }, "cloudflared exited"],
  ])("fails a start answered with %s", async (_, answer, text) => {
    installFakeBridge((cmd) => (cmd === "preview_start_tunnel" ? answer : null));
    await expect(startPreviewTunnel(3000)).rejects.toThrow(text);
    expect(usePreviewStore.getState()).toMatchObject({ lastError: text, startingPorts: [], tunnels: [] });
    expect(useConnectionStore.getState().lastError).toBe(text);
  });

  it("starts a tunnel with local approval, lists it first and records its progress", async () => {
    const bridge = installFakeBridge((cmd) =>
      cmd === "preview_start_tunnel" ? { success: true, tunnel: TUNNEL } : null,
    );
    useConnectionStore.getState().setError("old failure");
    usePreviewStore.getState().completeTunnelStart({ ...TUNNEL, port: 4000, url: "https://other.example" });
    await startPreviewTunnel(3000);
    expect(bridge.calls).toEqual([{ cmd: "preview_start_tunnel", args: { port: 3000, localApproval: true } }]);
    const state = usePreviewStore.getState();
    expect(state.tunnels.map((t) => t.port)).toEqual([3000, 4000]);
    expect(state.startingPorts).toEqual([]);
    expect(state.progress.map(({ stage, message, percent }) => [stage, message, percent])).toEqual([
      ["active", "Desktop preview tunnel is live", 100],
      ["starting", "Starting Desktop preview tunnel", 50],
    ]);
    expect(useConnectionStore.getState().lastError).toBeNull();
  });

  it("removes a stopped tunnel even when the command answers false", async () => {
    installFakeBridge((cmd) => (cmd === "preview_stop_tunnel" ? false : null));
    usePreviewStore.getState().completeTunnelStart(TUNNEL);
    await stopPreviewTunnel(3000);
    expect(usePreviewStore.getState()).toMatchObject({ tunnels: [], stoppingPorts: [] });
  });

  it.each([
    ["a scan", () => scanPreviewPorts(), "preview_scan_ports", "Preview port scan failed"],
    ["a stop", () => stopPreviewTunnel(3000), "preview_stop_tunnel", "Preview tunnel stop failed"],
    ["a stop of all", () => stopAllPreviewTunnels(), "preview_stop_all_tunnels", "Preview tunnel stop all failed"],
  ])("reports %s rejected without text with its fallback", async (_, run, command, text) => {
    installFakeBridge((cmd) => {
      if (cmd === command) throw new Error("");
      return null;
    });
    usePreviewStore.getState().completeTunnelStart(TUNNEL);
    await expect(run()).rejects.toThrow(text);
    const state = usePreviewStore.getState();
    expect(state).toMatchObject({ lastError: text, scanning: false, stoppingPorts: [] });
    expect(state.tunnels).toHaveLength(1);
    expect(useConnectionStore.getState().lastError).toBe(text);
  });

  it("scans into the store and clears the connection error", async () => {
    const scan = { ports: [{ port: 5500, name: "web", status: "running" }], localIp: "10.0.0.2", hostname: "box" };
    installFakeBridge((cmd) => (cmd === "preview_scan_ports" ? { ...scan, timestamp: "2026-01-01T00:00:00Z" } : null));
    useConnectionStore.getState().setError("old failure");
    await scanPreviewPorts();
    expect(usePreviewStore.getState()).toMatchObject({ ...scan, lastScanAt: "2026-01-01T00:00:00Z", scanning: false });
    expect(useConnectionStore.getState().lastError).toBeNull();
  });
});

describe("openPreviewUrl", () => {
  const URL = "https://quiet-river-1234.trycloudflare.com";

  it("opens through the shell's opener and clears the connection error", async () => {
    const bridge = installFakeBridge();
    const open = vi.spyOn(window, "open");
    useConnectionStore.getState().setError("old failure");
    await openPreviewUrl(URL);
    expect(bridge.calls).toEqual([{ cmd: "plugin:opener|open_url", args: { url: URL } }]);
    expect(open).not.toHaveBeenCalled();
    expect(useConnectionStore.getState().lastError).toBeNull();
  });

  it("falls back to a new window without opener when the opener rejects", async () => {
    installFakeBridge(() => {
      throw new Error("opener refused");
    });
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openPreviewUrl(URL);
    expect(open).toHaveBeenCalledWith(URL, "_blank", "noopener,noreferrer");
    expect(useConnectionStore.getState().lastError).toBeNull();
  });

  it("shows an error and never throws when both ways fail", async () => {
    installFakeBridge(() => {
      throw new Error("opener refused");
    });
    vi.spyOn(window, "open").mockImplementation(() => {
      throw new Error("popup blocked");
    });
    await expect(openPreviewUrl(URL)).resolves.toBeUndefined();
    expect(useConnectionStore.getState().lastError).toBe("Preview URL could not be opened");
  });
});
