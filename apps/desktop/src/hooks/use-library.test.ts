import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { GATEWAY_HTTP } from "../lib/config";
import type { CapabilityRecommendationContext, UserSkill } from "../lib/skill-library-types";
import { useAuthStore } from "../stores/auth-store";
import { useLibraryStore } from "../stores/library-store";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import type { User } from "../types/user";
import { useLibrary } from "./use-library";
import { useLibraryRecommendations } from "./use-library-recommendations";

const ada: User = { id: "u1", email: "ada@x", name: "Ada", role: "user", plan: "Pro", planCode: "pro" };

const userSkill = (id: string, registryEntryId: string | null): UserSkill => ({
  id,
  registryEntryId,
  installedTargets: ["own"],
  installedAt: "2026-01-01T00:00:00Z",
  installedVersion: "1",
});

interface Pending {
  path: string;
  accessToken: unknown;
  body: unknown;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

let fake: FakeBridge;
let pending: Pending[];

// A desktop shell whose library requests stay open until the test settles them.
function shell() {
  pending = [];
  fake = installFakeBridge((cmd, args) => {
    if (cmd !== "library_request") return null;
    const request = args.args as Record<string, unknown>;
    return new Promise((resolve, reject) => {
      pending.push({
        path: String(request.path),
        accessToken: request.accessToken,
        body: request.body,
        resolve,
        reject,
      });
    });
  });
}

async function flush() {
  await act(async () => {
    await Promise.resolve();
  });
}

/** Settles the open request for `path` (the first one, when there are several). */
async function answer(path: string, value: unknown, fail = false) {
  const index = pending.findIndex((p) => p.path === path);
  expect(index, `an open request for ${path}`).toBeGreaterThanOrEqual(0);
  const [request] = pending.splice(index, 1);
  if (fail) request?.reject(value);
  else request?.resolve(value);
  await flush();
}

const libraryCalls = () => fake.calls.filter((c) => c.cmd === "library_request");
const LIST = "/api/library/skills?includeCommunity=false";

beforeEach(() => {
  vi.useFakeTimers();
  useAuthStore.getState().setSession({ accessToken: "t", user: ada });
  shell();
});

afterEach(() => {
  vi.useRealTimers();
  useLibraryStore.setState(useLibraryStore.getInitialState(), true);
  useAuthStore.getState().reset();
});

describe("useLibrary", () => {
  it("fetches the catalogue and the installed records together and splits off the local skills", async () => {
    renderHook(() => useLibrary());
    await flush();
    expect(pending.map((p) => p.path)).toEqual([LIST, "/api/library/installed"]);
    expect(useLibraryStore.getState().isLoading).toBe(true);
    expect((libraryCalls()[0]?.args as { args: unknown }).args).toEqual({
      gatewayUrl: GATEWAY_HTTP,
      method: "GET",
      path: LIST,
      accessToken: "t",
    });

    useLibraryStore.getState().setError("old message");
    await answer("/api/library/installed", [userSkill("us1", "e1"), userSkill("mine", null)]);
    expect(useLibraryStore.getState().isLoading).toBe(true);
    await answer(LIST, [{ id: "e1", slug: "pdf" }]);

    expect(useLibraryStore.getState()).toMatchObject({
      registryEntries: [{ id: "e1", slug: "pdf" }],
      installedByEntryId: { e1: { id: "us1", installedTargets: ["own"] } },
      localSkills: [userSkill("mine", null)],
      error: null,
      isLoading: false,
    });
  });

  it("waits for the search text to rest for 250 ms and sends the filters", async () => {
    renderHook(() => useLibrary());
    await flush();
    await answer(LIST, []);
    await answer("/api/library/installed", []);

    const store = useLibraryStore.getState();
    for (const text of ["p", "pd", "pdf"]) {
      act(() => store.setSearchQuery(text));
      act(() => vi.advanceTimersByTime(200));
    }
    await flush();
    expect(pending).toEqual([]);
    act(() => vi.advanceTimersByTime(50));
    await flush();
    expect(pending.map((p) => p.path)).toEqual([
      "/api/library/skills?q=pdf&includeCommunity=false",
      "/api/library/installed",
    ]);
    await answer("/api/library/skills?q=pdf&includeCommunity=false", []);
    await answer("/api/library/installed", []);

    act(() => {
      store.toggleTargetFilter("codex");
      store.setTrustTierFilter("VERIFIED");
      store.setCategoryFilter("docs");
      store.setIncludeCommunity(true);
    });
    await flush();
    expect(pending[0]?.path).toBe(
      "/api/library/skills?q=pdf&trustTier=VERIFIED&targets=codex&category=docs&includeCommunity=true",
    );
  });

  it("keeps the previous data when a fetch fails and shows the failure", async () => {
    useLibraryStore.getState().setRegistryEntries([{ id: "kept" } as never]);
    renderHook(() => useLibrary());
    await flush();
    await answer(LIST, [], false);
    await answer("/api/library/installed", "Network request failed", true);

    expect(useLibraryStore.getState()).toMatchObject({
      registryEntries: [{ id: "kept" }],
      error: "Network request failed",
      isLoading: false,
    });
  });

  it("fetches again when a refresh counter or the token changes, and not at all without a token", async () => {
    renderHook(() => useLibrary());
    await flush();
    await answer(LIST, []);
    await answer("/api/library/installed", []);

    act(() => useLibraryStore.getState().requestInstalledRefresh());
    await flush();
    expect(pending.map((p) => p.path)).toEqual([LIST, "/api/library/installed"]);
    await answer(LIST, []);
    await answer("/api/library/installed", []);

    act(() => useAuthStore.getState().setSession({ accessToken: "t2", user: ada }));
    await flush();
    expect(pending.map((p) => p.accessToken)).toEqual(["t2", "t2"]);
    await answer(LIST, []);
    await answer("/api/library/installed", []);

    act(() => useAuthStore.getState().clearSession());
    act(() => useLibraryStore.getState().requestRegistryRefresh());
    await flush();
    expect(pending).toEqual([]);
    expect(libraryCalls()).toHaveLength(6);
  });

  it("requests nothing when mounted without a token", async () => {
    useAuthStore.getState().reset();
    const { result } = renderHook(() => useLibrary());
    await act(() => result.current.refresh());
    expect(fake.calls).toEqual([]);
    expect(useLibraryStore.getState().isLoading).toBe(false);
  });
});

describe("useLibraryRecommendations", () => {
  const context: CapabilityRecommendationContext = {
    surface: "desktop",
    hasWorkspace: true,
    workspaceTrusted: true,
    ambiguousRequest: false,
    includeCommunity: false,
    limit: 6,
  };

  it("fetches on mount and whenever the context's content changes", async () => {
    const { rerender } = renderHook((c: CapabilityRecommendationContext) => useLibraryRecommendations(c), {
      initialProps: context,
    });
    await flush();
    expect(pending.map((p) => [p.path, p.body])).toEqual([["/api/library/recommendations", context]]);
    const suggestion = { skill: { id: "s" }, reasons: [], suggestedAction: "install", blockedReasons: [] };
    await answer("/api/library/recommendations", [suggestion]);
    expect(useLibraryStore.getState()).toMatchObject({ recommendations: [suggestion], isLoading: false });

    rerender({ ...context });
    await flush();
    expect(pending).toEqual([]);

    rerender({ ...context, lastUserIntent: "pdf" });
    await flush();
    expect(pending.map((p) => p.body)).toEqual([{ ...context, lastUserIntent: "pdf" }]);
    await answer("/api/library/recommendations", "boom", true);
    expect(useLibraryStore.getState()).toMatchObject({
      recommendations: [suggestion],
      error: "boom",
      isLoading: false,
    });
  });
});
