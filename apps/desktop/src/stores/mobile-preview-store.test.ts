import { afterEach, describe, expect, it } from "vitest";

import { MOBILE_PREVIEW_DEVICE_PRESETS, type MobilePreviewSetupStatus } from "../lib/mobile-preview";
import { useMobilePreviewStore } from "./mobile-preview-store";

const store = () => useMobilePreviewStore.getState();
const pixel = MOBILE_PREVIEW_DEVICE_PRESETS[2]!;

afterEach(() => {
  useMobilePreviewStore.setState(useMobilePreviewStore.getInitialState(), true);
});

function status(over: Partial<MobilePreviewSetupStatus> = {}): MobilePreviewSetupStatus {
  const probe = { available: true, version: "1" };
  const candidate = (root: string) => ({
    root,
    packageName: null,
    hasExpo: true,
    hasExpoRouter: false,
    hasReactNativeWeb: false,
    hasNodeModules: true,
    hasLockfile: false,
  });
  return {
    workspaceRoot: "/w",
    node: probe,
    npx: probe,
    expoCli: probe,
    candidates: [candidate("/w/a"), candidate("/w/b")],
    selected: "/w/b",
    ...over,
  };
}

describe("workspace and project", () => {
  it("keeps the device across a workspace change and clears everything else", () => {
    store().setWorkspacePath("/w");
    store().selectDevice(pixel);
    store().setSetupStatus(status());
    store().applyStartResult({ projectRoot: "/w/b", port: 19006, pid: 7 });
    store().applyLogEvent({ projectRoot: "/w/b", stream: "stdout", line: "hi" });
    store().setWindowState("open");
    store().setError({ code: "unknown", message: "x" });

    store().setWorkspacePath("/w");
    expect(store().session?.port).toBe(19006);

    store().setWorkspacePath("/v");
    const { selectedDevice: _device, ...rest } = store();
    expect(store().selectedDevice).toBe(pixel);
    expect(rest).toMatchObject({
      workspacePath: "/v",
      selectedProjectRoot: null,
      setupStatus: null,
      setupLoading: false,
      session: null,
      logLines: [],
      windowState: "closed",
      lastError: null,
    });
  });

  it("chooses the project from the status only when none is selected", () => {
    store().setSetupStatus(status());
    expect(store().selectedProjectRoot).toBe("/w/b");
    store().setSetupStatus(status({ selected: "/w/a" }));
    expect(store().selectedProjectRoot).toBe("/w/b");

    store().reset();
    store().setSetupStatus(status({ selected: null }));
    expect(store().selectedProjectRoot).toBe("/w/a");

    store().reset();
    store().setSetupStatus(status({ selected: null, candidates: [] }));
    expect(store().selectedProjectRoot).toBeNull();
    expect(store().setupLoading).toBe(false);
  });
});

describe("events", () => {
  it("keeps the newest 500 lines", () => {
    for (let i = 1; i <= 501; i++) store().applyLogEvent({ projectRoot: "/w/a", stream: "stdout", line: `l${i}` });
    const lines = store().logLines;
    expect(lines).toHaveLength(500);
    expect(lines[0]?.line).toBe("l2");
    expect(lines[499]?.line).toBe("l501");
  });

  it("ignores events of another project while one is selected", () => {
    store().selectProjectRoot("/w/a");
    store().applyStartResult({ projectRoot: "/w/a", port: 19006, pid: 7 });
    const before = store();
    store().applyLogEvent({ projectRoot: "/w/b", stream: "stderr", line: "x" });
    store().applyLifecycleEvent({ projectRoot: "/w/b", phase: "exited", exitCode: 1 });
    store().applyLifecycleEvent({ projectRoot: "/w/b", phase: "started", port: 19007, pid: 9 });
    expect(store()).toBe(before);
  });

  it("follows the phases of the selected project", () => {
    store().selectProjectRoot("/w/a");
    store().applyLifecycleEvent({ projectRoot: "/w/a", phase: "started", port: 19006 });
    expect(store().session).toBeNull();
    store().applyLifecycleEvent({ projectRoot: "/w/a", phase: "restarting" });
    expect(store().session).toBeNull();

    store().applyLifecycleEvent({ projectRoot: "/w/a", phase: "started", port: 19006, pid: 7 });
    expect(store().session).toMatchObject({ projectRoot: "/w/a", port: 19006, pid: 7, phase: "started" });
    store().applyLifecycleEvent({ projectRoot: "/w/a", phase: "restarting", port: 19006, pid: 7 });
    expect(store().session).toMatchObject({ port: 19006, pid: 7, phase: "restarting" });

    store().setWindowState("open");
    store().applyLifecycleEvent({ projectRoot: "/w/a", phase: "exited" });
    expect(store()).toMatchObject({ session: null, windowState: "closed" });

    store().applyLifecycleEvent({ projectRoot: "/w/a", phase: "started", port: 19008, pid: 8 });
    store().setWindowState("open");
    store().applyLifecycleEvent({ projectRoot: "/w/a", phase: "error" });
    expect(store()).toMatchObject({
      session: null,
      windowState: "closed",
      lastError: { code: "unknown", message: "Mobile preview encountered an error." },
    });
    store().applyLifecycleEvent({ projectRoot: "/w/a", phase: "error", message: "expo wait failed: x" });
    expect(store().lastError?.message).toBe("expo wait failed: x");
  });
});
