import { afterEach, describe, expect, it, vi } from "vitest";

import type { PreviewTunnelInfo } from "../types/native-ipc";
import { MAX_PROGRESS_EVENTS, usePreviewStore } from "./preview-store";

const tunnel = (port: number, url: string): PreviewTunnelInfo => ({
  port,
  url,
  status: "active",
  startedAt: "2026-01-01T00:00:00+00:00",
});

afterEach(() => {
  vi.useRealTimers();
  usePreviewStore.getState().reset();
});

describe("preview store", () => {
  it("puts a started tunnel first and replaces an older tunnel of the same port", () => {
    const store = usePreviewStore.getState();
    store.beginTunnelStart(3000);
    store.beginTunnelStart(3000);
    expect(usePreviewStore.getState().startingPorts).toEqual([3000]);
    store.completeTunnelStart(tunnel(3000, "https://old.example"));
    store.completeTunnelStart(tunnel(5173, "https://vite.example"));
    store.failScan("earlier failure");
    store.completeTunnelStart(tunnel(3000, "https://new.example"));
    const state = usePreviewStore.getState();
    expect(state.tunnels.map((t) => t.url)).toEqual(["https://new.example", "https://vite.example"]);
    expect(state.startingPorts).toEqual([]);
    expect(state.lastError).toBeNull();
  });

  it("stop all empties tunnels, starting and stopping ports and clears the error", () => {
    const store = usePreviewStore.getState();
    store.completeTunnelStart(tunnel(3000, "https://a.example"));
    store.beginTunnelStart(4000);
    store.beginTunnelStop(3000);
    store.failTunnelStart(9999, "boom");
    store.completeStopAll();
    expect(usePreviewStore.getState()).toMatchObject({
      tunnels: [],
      startingPorts: [],
      stoppingPorts: [],
      lastError: null,
    });
  });

  it("keeps the newest 20 progress entries, newest first", () => {
    const store = usePreviewStore.getState();
    for (let i = 1; i <= MAX_PROGRESS_EVENTS + 1; i++) store.recordProgress(i, "starting", `step ${i}`);
    const progress = usePreviewStore.getState().progress;
    expect(progress).toHaveLength(20);
    expect(progress[0]).toMatchObject({ port: 21, message: "step 21" });
    expect(progress[19]).toMatchObject({ port: 2, message: "step 2" });
    expect(progress[0]).not.toHaveProperty("percent");
  });

  it("takes the scan's timestamp, or the current time when it gave none", () => {
    vi.useFakeTimers({ now: new Date("2026-03-04T05:06:07.000Z"), toFake: ["Date"] });
    const store = usePreviewStore.getState();
    store.beginScan();
    store.completeScan([{ port: 3000, name: "web", status: "running" }]);
    expect(usePreviewStore.getState()).toMatchObject({
      lastScanAt: "2026-03-04T05:06:07.000Z",
      localIp: null,
      hostname: null,
      scanning: false,
    });
    store.completeScan([], "10.0.0.2", "box", "2026-01-01T00:00:00+00:00");
    expect(usePreviewStore.getState().lastScanAt).toBe("2026-01-01T00:00:00+00:00");
  });

  it("reset restores every initial value", () => {
    const initial = { ...usePreviewStore.getState() };
    const store = usePreviewStore.getState();
    store.completeScan([{ port: 3000, name: "web", status: "running" }], "10.0.0.2", "box", "t");
    store.completeTunnelStart(tunnel(3000, "https://a.example"));
    store.beginTunnelStart(4000);
    store.beginTunnelStop(3000);
    store.beginScan();
    store.recordProgress(3000, "active", "live", 100);
    store.setLastError("boom");
    store.reset();
    expect(usePreviewStore.getState()).toEqual(initial);
  });
});
