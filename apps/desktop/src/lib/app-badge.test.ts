import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";

type Badge = typeof import("./app-badge");

// The module keeps its count for the life of the page: each test loads a fresh copy.
async function loadBadge(): Promise<Badge> {
  vi.resetModules();
  return import("./app-badge");
}

// A shell whose window starts with the given focus; answers focus events by name.
function shellWithFocus(focused: boolean) {
  const handlers = new Map<string, number>();
  const bridge = installFakeBridge((cmd, args) => {
    if (cmd === "plugin:window|is_focused") return focused;
    if (cmd === "plugin:event|listen") handlers.set(args.event as string, args.handler as number);
    return null;
  });
  const focus = (gained: boolean) => {
    const event = gained ? "kestrovale://focus" : "kestrovale://blur";
    bridge.fire(handlers.get(event)!, { event, id: 0, payload: null });
  };
  return { bridge, focus };
}

const badgeCounts = (bridge: FakeBridge) =>
  bridge.calls.filter((c) => c.cmd === "system_set_badge_count").map((c) => c.args);

describe("app badge", () => {
  beforeEach(() => {
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("counts answers while unfocused and clears the badge once on the next focus", async () => {
    const badge = await loadBadge();
    const { bridge, focus } = shellWithFocus(false);
    const stop = await badge.initializeAppBadgeFocusTracking();
    badge.recordBackgroundChatNotification();
    badge.recordBackgroundChatNotification();
    badge.recordBackgroundChatNotification();
    focus(true);
    focus(true);
    focus(false);
    stop();
    expect(badgeCounts(bridge)).toEqual([{ count: 1 }, { count: 2 }, { count: 3 }, { count: null }]);
  });

  it("sends nothing for answers that complete while the window has the focus", async () => {
    const badge = await loadBadge();
    const { bridge } = shellWithFocus(true);
    await badge.initializeAppBadgeFocusTracking();
    badge.recordBackgroundChatNotification();
    expect(badgeCounts(bridge)).toEqual([]);
  });

  it("outside the shell starts from the document's focus and fails silently", async () => {
    const badge = await loadBadge();
    const stop = await badge.initializeAppBadgeFocusTracking();
    expect(stop).toBeTypeOf("function");
    expect(() => stop()).not.toThrow();
    // Unfocused document: the badge call is made and its rejection swallowed.
    badge.recordBackgroundChatNotification();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
});
