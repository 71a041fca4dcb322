import { describe, expect, it, vi } from "vitest";

import {
  mobilePreviewClose,
  mobilePreviewOpen,
  mobilePreviewStartExpo,
  normalizeMobilePreviewError,
  onMobilePreviewLifecycle,
  onMobilePreviewLog,
  type MobilePreviewBridge,
} from "./mobile-preview";

function fakeBridge() {
  const calls: { cmd: string; args: unknown; argCount: number }[] = [];
  const listeners = new Map<string, (event: { event: string; id: number; payload: unknown }) => void>();
  const bridge: MobilePreviewBridge = {
    invokeFn: <T>(...params: [string, unknown?]) => {
      calls.push({ cmd: params[0], args: params[1], argCount: params.length });
      return Promise.resolve(null as T);
    },
    listenFn: (event, handler) => {
      listeners.set(event, handler as (event: { event: string; id: number; payload: unknown }) => void);
      return Promise.resolve(() => listeners.delete(event));
    },
  };
  const fire = (event: string, payload: unknown) => listeners.get(event)?.({ event, id: 1, payload });
  return { bridge, calls, listeners, fire };
}

describe("normalizeMobilePreviewError", () => {
  it.each([
    ["candidate path escapes workspace root", "project_outside_workspace"],
    ["workspace path is not accessible: No such file or directory", "workspace_inaccessible"],
    ["workspace not accessible: denied", "workspace_inaccessible"],
    ["candidate path not accessible: gone", "project_inaccessible"],
    ["mobile preview is already running for this project", "already_running"],
    ["no free TCP port in 19006-19036", "port_exhausted"],
    ["failed to spawn expo: Permission denied", "spawn_failed"],
    ["spawned expo child has no pid", "spawn_failed"],
    ["failed to close mobile preview window: gone", "window_failed"],
    ["preferred port 3000 is outside the allowed expo range 19006-19036", "unknown"],
    ["workspace-local expo binary was not found; run the project's install first", "unknown"],
  ])("classifies %j as %s and keeps the message", (text, code) => {
    expect(normalizeMobilePreviewError(text)).toEqual({ code, message: text });
  });

  it("reads error objects and message records, and falls back for anything else", () => {
    expect(normalizeMobilePreviewError(new Error("failed to create mobile preview window: x"))).toEqual({
      code: "window_failed",
      message: "failed to create mobile preview window: x",
    });
    expect(normalizeMobilePreviewError({ message: "Already Running" })).toEqual({
      code: "already_running",
      message: "Already Running",
    });
    expect(normalizeMobilePreviewError(42)).toEqual({ code: "unknown", message: "Mobile preview command failed." });
    expect(normalizeMobilePreviewError({ message: 7 })).toEqual({
      code: "unknown",
      message: "Mobile preview command failed.",
    });
  });
});

describe("command wrappers", () => {
  it("fills the optional start and open arguments with null or false, keeping a port 0", async () => {
    const { bridge, calls } = fakeBridge();
    await mobilePreviewStartExpo({ workspacePath: "/w", projectRoot: "/w/app" }, bridge);
    await mobilePreviewStartExpo(
      { workspacePath: "/w", projectRoot: "/w/app", preferredPort: 0, clearCache: true },
      bridge,
    );
    await mobilePreviewOpen({ workspacePath: "/w", projectRoot: "/w/app" }, bridge);
    await mobilePreviewOpen(
      { workspacePath: "/w", projectRoot: "/w/app", port: 19006, devicePreset: "pixel-8" },
      bridge,
    );
    await mobilePreviewClose(bridge);
    expect(calls).toEqual([
      {
        cmd: "mobile_preview_start_expo",
        args: { workspacePath: "/w", projectRoot: "/w/app", preferredPort: null, clearCache: false },
        argCount: 2,
      },
      {
        cmd: "mobile_preview_start_expo",
        args: { workspacePath: "/w", projectRoot: "/w/app", preferredPort: 0, clearCache: true },
        argCount: 2,
      },
      {
        cmd: "mobile_preview_open",
        args: { workspacePath: "/w", projectRoot: "/w/app", port: null, devicePreset: null },
        argCount: 2,
      },
      {
        cmd: "mobile_preview_open",
        args: { workspacePath: "/w", projectRoot: "/w/app", port: 19006, devicePreset: "pixel-8" },
        argCount: 2,
      },
      { cmd: "mobile_preview_close", args: undefined, argCount: 1 },
    ]);
  });
});

describe("event subscriptions", () => {
  it("passes only well-formed payloads to the handlers and ends with the returned function", async () => {
    const { bridge, fire, listeners } = fakeBridge();
    const logs = vi.fn();
    const phases = vi.fn();
    const stopLog = await onMobilePreviewLog(logs, bridge);
    await onMobilePreviewLifecycle(phases, bridge);

    fire("mobile-preview:log", { projectRoot: "/w/app", stream: "stdin", line: "x" });
    fire("mobile-preview:log", { projectRoot: "", stream: "stdout", line: "x" });
    fire("mobile-preview:log", { projectRoot: "/w/app", stream: "stdout", line: 3 });
    fire("mobile-preview:log", { projectRoot: "/w/app", stream: "stderr", line: "" });
    expect(logs.mock.calls).toEqual([[{ projectRoot: "/w/app", stream: "stderr", line: "" }]]);

    fire("mobile-preview:lifecycle", { projectRoot: "/w/app", phase: "paused" });
    fire("mobile-preview:lifecycle", { projectRoot: "", phase: "started", port: 1, pid: 2 });
    fire("mobile-preview:lifecycle", null);
    fire("mobile-preview:lifecycle", { projectRoot: "/w/app", phase: "exited", port: "1", exitCode: 1, message: 5 });
    expect(phases.mock.calls).toEqual([[{ projectRoot: "/w/app", phase: "exited", exitCode: 1 }]]);

    stopLog();
    expect(listeners.has("mobile-preview:log")).toBe(false);
  });
});
