import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { compareVersions, fetchManifestFresh, summarizeNotes, withCacheBuster } from "./update-checker";

const DIGEST = "ab".repeat(32);
const MANIFEST = {
  version: "0.2.0",
  pub_date: "2026-04-18T10:00:00Z",
  notes: "New.",
  platforms: { "linux-x86_64": { url: "https://r.test/a.deb", sha256: DIGEST } },
};

describe("compareVersions", () => {
  it.each([
    ["0.1.9", "0.1.10", -1],
    ["0.1.10", "0.1.9", 1],
    ["1.0.0", "0.9.9", 1],
    ["0.2.0-beta.1", "0.1.20", 1],
    ["0.1.21-beta", "0.1.21", 0],
    ["0.1.20-hotfix", "0.1.20", 0],
    ["x", "0.1.20", 0],
    ["0.1.20", "0.1", 0],
  ])("%s against %s → %d", (a, b, result) => {
    expect(compareVersions(a, b)).toBe(result);
  });
});

describe("fetchManifestFresh", () => {
  const fetchMock = vi.fn<typeof fetch>();
  beforeEach(() => {
    vi.useFakeTimers({ now: new Date("2025-01-31T14:03:07Z") });
    vi.stubGlobal("fetch", fetchMock);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    fetchMock.mockReset();
  });

  it("appends the hour number to the address, after a query when there is one", async () => {
    expect(withCacheBuster("https://r.test/latest.json")).toBe("https://r.test/latest.json?t=482870");
    fetchMock.mockResolvedValue(new Response(JSON.stringify(MANIFEST)));
    expect(await fetchManifestFresh("https://r.test/latest.json?c=1")).toEqual(MANIFEST);
    expect(fetchMock).toHaveBeenCalledWith("https://r.test/latest.json?c=1&t=482870", expect.anything());
  });

  it.each([
    ["a 404", () => new Response(JSON.stringify(MANIFEST), { status: 404 })],
    ["a body that is not JSON", () => new Response("<html>")],
    ["a schema violation", () => new Response(JSON.stringify({ ...MANIFEST, version: "latest" }))],
  ])("gives null for %s", async (_name, answer) => {
    fetchMock.mockResolvedValue(answer());
    expect(await fetchManifestFresh("https://r.test/latest.json")).toBeNull();
  });

  it("gives null when no answer comes within 5 seconds, and for a network error", async () => {
    fetchMock.mockImplementation(
      (_url, init) =>
        new Promise((_resolve, reject) => init?.signal?.addEventListener("abort", () => reject(new Error("aborted")))),
    );
    const pending = fetchManifestFresh("https://r.test/latest.json");
    await vi.advanceTimersByTimeAsync(4_999);
    expect(fetchMock.mock.calls[0]?.[1]?.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await pending).toBeNull();

    fetchMock.mockRejectedValue(new TypeError("Load failed"));
    expect(await fetchManifestFresh("https://r.test/latest.json")).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("summarizeNotes", () => {
  it.each([
    ["Fixes crash. Adds dark mode.", "Fixes crash."],
    ["Really?  Yes!\nMore.", "Really?"],
    ["  **Bold** start.\n\nRest", "**Bold** start."],
    ["v1.2 ships", "v1.2 ships"],
    ["", ""],
    ["a".repeat(80), "a".repeat(80)],
    [`${"a".repeat(99)}. Next.`, `${"a".repeat(79)}…`],
  ])("%j → %j", (notes, summary) => {
    expect(summarizeNotes(notes)).toBe(summary);
  });
});
