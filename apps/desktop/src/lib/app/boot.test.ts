import { describe, expect, it, vi } from "vitest";

import type { User } from "../../types/user";
import { detectPlatform, isMobilePreviewRoute, runBootSequence, selectScreen, type ScreenInput } from "./boot";

const user: User = { id: "u1", email: "a@b", name: "Ada", role: "user", plan: "Pro", planCode: "pro" };

describe("boot", () => {
  it.each([
    ["/mobile-preview", true],
    ["/mobile-preview/", true],
    ["/mobile-preview//", true],
    ["/mobile-preview/x", false],
    ["/", false],
    ["/mobile-previews", false],
  ])("routes %s to the preview page: %s", (path, want) => {
    expect(isMobilePreviewRoute(path)).toBe(want);
  });

  it.each([
    [{ platform: "Linux x86_64" }, "linux"],
    [{ platform: "Win32" }, "windows"],
    [{ platform: "MacIntel" }, "macos"],
    [{ platform: "darwin-win" }, "windows"],
    [{ platform: "macwin" }, "macos"],
    [{ platform: "" }, "other"],
    [{ platform: "Linux x86_64", userAgentData: { platform: "Windows" } }, "windows"],
    [undefined, "other"],
  ])("tags the platform %j as %s", (nav, want) => {
    expect(detectPlatform(nav)).toBe(want);
  });

  const base: ScreenInput = { status: "signed_in", user, hydrated: true, hasWorkspace: true, mainView: "chat" };

  it.each<[string, Partial<ScreenInput>, string]>([
    ["signed out", { status: "signed_out" }, "login"],
    ["signing in", { status: "signing_in" }, "login"],
    ["unverified", { user: { ...user, emailVerified: false }, hydrated: false }, "verify-email"],
    ["verified field absent and not hydrated", { hydrated: false }, "loading-workspace"],
    ["no workspace, settings chosen", { hasWorkspace: false, mainView: "settings" }, "workspace-gate"],
    ["settings", { mainView: "settings" }, "settings"],
    ["operations", { mainView: "operations" }, "operations"],
    ["library", { mainView: "library" }, "library"],
    ["todos", { mainView: "todos" }, "todos"],
    ["editor", { mainView: "editor" }, "editor"],
    ["chat", { mainView: "chat" }, "chat"],
  ])("shows the right screen when %s", (_, change, want) => {
    expect(selectScreen({ ...base, ...change })).toBe(want);
  });

  function recordingSteps(oauth: () => Promise<boolean>) {
    const order: string[] = [];
    const steps = {
      bindSessionStoreToAuth: () => void order.push("bind session"),
      bindDesktopRuntimeToAuth: () => void order.push("bind runtime"),
      completePendingOAuthCallback: async () => {
        order.push("oauth");
        return oauth();
      },
      rehydrate: async () => void order.push("rehydrate"),
      hydrateSession: async () => void order.push("hydrate"),
    };
    return { order, steps };
  }

  it.each<[string, () => Promise<boolean>, string[]]>([
    ["no pending OAuth sign-in", async () => false, ["bind session", "bind runtime", "oauth", "rehydrate", "hydrate"]],
    ["a completed OAuth sign-in", async () => true, ["bind session", "bind runtime", "oauth", "hydrate"]],
    [
      "a failed OAuth completion",
      () => Promise.reject(new Error("OAuth not completed")),
      ["bind session", "bind runtime", "oauth", "hydrate"],
    ],
  ])("runs the boot steps in order after %s", async (_, oauth, want) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { order, steps } = recordingSteps(oauth);
    await runBootSequence(steps);
    expect(order).toEqual(want);
  });
});
