import { afterEach, describe, expect, it, vi } from "vitest";

import { useMobilePreviewStore } from "../stores/mobile-preview-store";
import { installFakeBridge } from "../test/fake-bridge";
import { notifyMobilePreviewOnWrite, type MobilePreviewAgentHookDeps } from "./mobile-preview-agent-hook";

const R = "/w/app";

function deps(running = true) {
  const reload = vi.fn<MobilePreviewAgentHookDeps["reload"]>(() => Promise.resolve({}));
  return { reload, getContext: () => ({ workspacePath: "/w", projectRoot: R, running }) };
}

afterEach(() => {
  useMobilePreviewStore.setState(useMobilePreviewStore.getInitialState(), true);
});

describe("notifyMobilePreviewOnWrite", () => {
  it.each([
    ["Edit on a file of the project", { toolName: "Edit", path: `${R}/src/App.js` }],
    ["the project root itself", { toolName: "Write", path: R }],
    ["a path only in args.file_path", { tool: "write_file", args: { file_path: `${R}/a.js` } }],
    ["a later path key", { toolName: "apply_patch", target: `${R}/b.js`, path: "" }],
    ["an explicit success", { toolName: "MultiEdit", filePath: `${R}/c.js`, success: true }],
  ])("reloads for %s", (_name, payload) => {
    const d = deps();
    notifyMobilePreviewOnWrite(payload, d);
    expect(d.reload.mock.calls).toEqual([["/w", R]]);
  });

  it.each([
    ["a lower-case tool name", { toolName: "edit", path: `${R}/x` }],
    ["a read tool", { toolName: "Read", path: `${R}/x` }],
    ["a sibling folder sharing the root's name", { toolName: "Edit", path: `${R}-other/x` }],
    ["a path written with backslashes", { toolName: "Edit", path: `${R}\\src\\App.js` }],
    ["a failed tool", { toolName: "Edit", path: `${R}/x`, success: false }],
    ["no path", { toolName: "Edit" }],
    ["args given as an array", { toolName: "Edit", args: [`${R}/x`] }],
    ["a payload that is no object", "Edit"],
  ])("sends nothing for %s", (_name, payload) => {
    const d = deps();
    notifyMobilePreviewOnWrite(payload, d);
    expect(d.reload).not.toHaveBeenCalled();
  });

  it("sends nothing while no session runs", () => {
    const d = deps(false);
    notifyMobilePreviewOnWrite({ toolName: "Edit", path: `${R}/x` }, d);
    expect(d.reload).not.toHaveBeenCalled();
  });

  it("swallows a rejected reload and a throwing context", async () => {
    const rejected = vi.fn(() => Promise.reject(new Error("ws not connected")));
    notifyMobilePreviewOnWrite({ toolName: "Edit", path: `${R}/x` }, { ...deps(), reload: rejected });
    expect(rejected).toHaveBeenCalledOnce();
    const throwing = () => {
      throw new Error("boom");
    };
    expect(() => notifyMobilePreviewOnWrite({ toolName: "Edit" }, { ...deps(), getContext: throwing })).not.toThrow();
    await Promise.resolve();
  });

  it("reads the window's store and reloads through the native command by default", async () => {
    const bridge = installFakeBridge();
    notifyMobilePreviewOnWrite({ toolName: "Edit", path: `${R}/x` });
    useMobilePreviewStore.getState().setWorkspacePath("/w");
    useMobilePreviewStore.getState().selectProjectRoot(R);
    notifyMobilePreviewOnWrite({ toolName: "Edit", path: `${R}/x` });
    expect(bridge.calls).toEqual([]);

    useMobilePreviewStore.getState().applyStartResult({ projectRoot: R, port: 19006, pid: 7 });
    notifyMobilePreviewOnWrite({ toolName: "Edit", path: `${R}/x` });
    await vi.waitFor(() =>
      expect(bridge.calls).toEqual([{ cmd: "mobile_preview_reload", args: { workspacePath: "/w", projectRoot: R } }]),
    );
  });
});
