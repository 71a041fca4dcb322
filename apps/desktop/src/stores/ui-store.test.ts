import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { forgetLoadedStoresForTesting } from "../lib/app/plugin-store";

import { installFakeBridge } from "../test/fake-bridge";
import { useUIStore } from "./ui-store";

// The store plug-in's commands over one in-memory file.
function prefsBridge(stored: Record<string, unknown>, loadFails = false) {
  return installFakeBridge((cmd, args) => {
    if (cmd === "plugin:store|load") {
      if (loadFails) throw new Error("store unavailable");
      return 7;
    }
    const key = String(args.key);
    if (cmd === "plugin:store|get") return key in stored ? [stored[key], true] : [null, false];
    if (cmd === "plugin:store|set") stored[key] = args.value;
    return null;
  });
}

describe("useUIStore", () => {
  const initial = useUIStore.getState();
  beforeEach(() => forgetLoadedStoresForTesting());
  afterEach(() => useUIStore.setState(initial, true));

  it.each([
    { stored: { "ui.sidebarCollapsed": true }, collapsed: true },
    { stored: { "ui.sidebarCollapsed": "true" }, collapsed: false },
    { stored: {}, collapsed: false },
  ])("hydrates the sidebar from $stored", async ({ stored, collapsed }) => {
    useUIStore.setState({ sidebarCollapsed: true });
    prefsBridge({ ...stored });
    await useUIStore.getState().hydrate();
    expect(useUIStore.getState()).toMatchObject({ sidebarCollapsed: collapsed, hydrated: true });
  });

  it("counts as hydrated with the sidebar unchanged when the file cannot be read", async () => {
    prefsBridge({}, true);
    await useUIStore.getState().hydrate();
    expect(useUIStore.getState()).toMatchObject({ sidebarCollapsed: false, hydrated: true });
  });

  it("hydrates once and persists every toggle, then saves the file", async () => {
    const stored: Record<string, unknown> = { "ui.sidebarCollapsed": true };
    const bridge = prefsBridge(stored);
    await useUIStore.getState().hydrate();
    await useUIStore.getState().hydrate();
    expect(bridge.calls.filter((c) => c.cmd === "plugin:store|get")).toHaveLength(1);

    useUIStore.getState().toggleSidebar();
    expect(useUIStore.getState().sidebarCollapsed).toBe(false);
    await expect.poll(() => bridge.calls.at(-1)?.cmd).toBe("plugin:store|save");
    expect(stored["ui.sidebarCollapsed"]).toBe(false);
    expect(bridge.calls.at(-1)?.args).toEqual({ rid: 7 });
  });

  it("keeps a toggled value in memory when the write fails", async () => {
    installFakeBridge(() => {
      throw new Error("disk full");
    });
    useUIStore.getState().setSidebarCollapsed(true);
    await Promise.resolve();
    expect(useUIStore.getState().sidebarCollapsed).toBe(true);
  });
});
