import { afterEach, describe, expect, it, vi } from "vitest";

import { BYOK_STORAGE_KEY } from "../lib/byok-persistence";
import { useByokStore } from "./byok-store";

afterEach(() => useByokStore.getState().reset());

const stored = () => localStorage.getItem(BYOK_STORAGE_KEY) ?? "";

describe("local persistence", () => {
  it("never stores a key, masked preview, key flag, usage mode or health", () => {
    const store = useByokStore.getState();
    store.hydrate({ usageMode: "BYOK", configuredProviders: ["anthropic"], activeProvider: "groq", activeModel: "m1" });
    store.markKeyStored("groq", "gsk_…secret");
    store.setProviderConfig("groq", { baseUrl: "https://api.groq.com/openai/v1", customHeaders: { "X-A": "b" } });
    store.setModelHealth("groq", "m1", { status: "healthy", statusCode: 200 });
    store.setUsageMode("SAAS");
    store.setUsageMode("BYOK");
    store.setActiveProvider("anthropic");

    expect(JSON.parse(stored())).toEqual({
      activeProvider: "anthropic",
      configs: { groq: { baseUrl: "https://api.groq.com/openai/v1", customHeaders: { "X-A": "b" }, model: "m1" } },
    });
    for (const secret of ["gsk_", "hasKey", "masked", "usageMode", "BYOK", "healthy"]) {
      expect(stored()).not.toContain(secret);
    }
  });

  it("starts from what a previous run stored", async () => {
    localStorage.setItem(
      BYOK_STORAGE_KEY,
      JSON.stringify({ activeProvider: "groq", configs: { nope: { model: "x" }, groq: { model: " m " } } }),
    );
    vi.resetModules();
    const { useByokStore: restarted } = await import("./byok-store");
    expect(restarted.getState()).toMatchObject({
      hydrated: false,
      usageMode: "SAAS",
      activeProvider: "groq",
      configs: { groq: { hasKey: false, model: "m" } },
    });
    expect(Object.keys(restarted.getState().configs)).toEqual(["groq"]);
  });

  it("reset removes the entry and everything held", () => {
    useByokStore.getState().setActiveProvider("groq");
    useByokStore.getState().reset();
    expect(localStorage.getItem(BYOK_STORAGE_KEY)).toBeNull();
    expect(useByokStore.getState()).toMatchObject({ activeProvider: null, configs: {}, hydrated: false });
  });
});

describe("hydrate and key flags", () => {
  it("mirrors the configured providers and picks the active provider", () => {
    const store = useByokStore.getState();
    store.setProviderConfig("openai", { hasKey: true, model: "gpt-5.5" });
    store.hydrate({ usageMode: "SAAS", configuredProviders: ["groq", "anthropic"] });
    expect(useByokStore.getState()).toMatchObject({
      hydrated: true,
      activeProvider: "groq",
      configs: { openai: { hasKey: false, model: "gpt-5.5" }, groq: { hasKey: true }, anthropic: { hasKey: true } },
    });
  });

  it("deleting a key drops its preview and every health entry of that provider", () => {
    const store = useByokStore.getState();
    store.markKeyStored("groq", "gsk_…");
    store.setModelHealth("groq", "a", { status: "healthy", lastChecked: 5 });
    store.setModelHealth("groq", "b", { status: "error", message: "x" });
    store.setModelHealth("deepseek", "a", { status: "timeout" });
    store.markKeyDeleted("groq");
    const state = useByokStore.getState();
    expect(state.configs.groq).toEqual({ hasKey: false });
    expect(Object.keys(state.modelHealth)).toEqual(["deepseek:a"]);
  });
});

describe("routing signal", () => {
  const withKey = (provider: string, patch: { model?: string } = {}) => {
    useByokStore.getState().markKeyStored(provider);
    useByokStore.getState().setProviderConfig(provider, patch);
  };

  it("takes the global picker's model only on the same provider", () => {
    useByokStore.getState().setUsageMode("BYOK");
    withKey("groq");
    useByokStore.getState().setActiveProvider("groq");
    const store = useByokStore.getState();
    expect(store.buildByokRoutingSignal("groq", "llama-3.3-70b-versatile")).toEqual({
      enabled: true,
      provider: "groq",
      model: "llama-3.3-70b-versatile",
    });
    expect(store.buildByokRoutingSignal("anthropic", "claude-sonnet-4-6")).toEqual({ enabled: true, provider: "groq" });
    expect(store.buildByokRouting("groq", "x")).toEqual({
      usageMode: "BYOK",
      byok: { enabled: true, provider: "groq", model: "x" },
    });
  });

  it("gives none without a key for the active provider or outside BYOK mode", () => {
    withKey("groq", { model: "m" });
    useByokStore.getState().setActiveProvider("openai");
    useByokStore.getState().setUsageMode("BYOK");
    expect(useByokStore.getState().buildByokRoutingSignal("openai", "gpt-5.5")).toBeNull();
    expect(useByokStore.getState().buildByokRouting("openai", "gpt-5.5")).toBeUndefined();

    useByokStore.getState().setActiveProvider("groq");
    useByokStore.getState().setUsageMode("SAAS");
    expect(useByokStore.getState().buildByokRoutingSignal("groq", "m")).toBeNull();
  });

  it("falls back to the global provider when none is active", () => {
    withKey("anthropic", { model: "claude-opus-4-7" });
    useByokStore.setState({ usageMode: "BYOK", activeProvider: null });
    expect(useByokStore.getState().buildByokRoutingSignal("anthropic", "x")).toEqual({
      enabled: true,
      provider: "anthropic",
      model: "claude-opus-4-7",
    });
  });
});
