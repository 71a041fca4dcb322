import { afterEach, describe, expect, it, vi } from "vitest";

// The starts of the interface: imports of its module, a stand-in, in a fresh module registry.
const started = { count: 0 };

// Runs the page's entry afresh, as a page load does, with the document in `visibility`.
async function loadPage(visibility: DocumentVisibilityState) {
  vi.resetModules();
  started.count = 0;
  vi.doMock("./main", () => {
    started.count += 1;
    return {};
  });
  vi.spyOn(document, "visibilityState", "get").mockReturnValue(visibility);
  await import("./boot");
}

// Lets the dynamic import that a timer or frame started settle.
const settle = () => vi.waitFor(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe("the page's entry", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  // The fake frames come every 16 ms; the start waits for a timer after the frame.
  it.each([
    ["after the frame that paints the page", "visible", true, 17],
    ["by its timer when the page gets no frame", "visible", false, 200],
    ["at once when the page is hidden", "hidden", true, 0],
  ] as const)("starts the interface once, %s", async (_, visibility, frames, startsAtMs) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    if (!frames) vi.stubGlobal("requestAnimationFrame", () => 0);
    await loadPage(visibility);
    if (startsAtMs > 0) {
      await vi.advanceTimersByTimeAsync(startsAtMs - 1);
      await Promise.resolve();
      expect(started.count).toBe(0);
      await vi.advanceTimersByTimeAsync(1);
    }
    vi.useRealTimers();
    await vi.waitFor(() => expect(started.count).toBe(1));
  });

  it("starts it only once when both the frame and the timer come", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    await loadPage("visible");
    await vi.advanceTimersByTimeAsync(1000);
    vi.useRealTimers();
    await vi.waitFor(() => expect(started.count).toBe(1));
    await settle();
    expect(started.count).toBe(1);
  });
});
