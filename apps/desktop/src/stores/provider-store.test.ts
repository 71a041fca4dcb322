import { afterEach, describe, expect, it } from "vitest";

import type { ProviderInfo } from "../lib/api-client";
import { resolveProviderSelection, useProviderStore } from "./provider-store";

afterEach(() => useProviderStore.getState().reset());

const provider = (id: string, models: string[], options: { enabled?: boolean; defaultModel?: string } = {}) =>
  ({
    provider: id,
    displayName: id.toUpperCase(),
    isEnabled: options.enabled ?? true,
    defaultModel: options.defaultModel ?? models[0] ?? "",
    models: models.map((value) => ({ value, label: value })),
  }) satisfies ProviderInfo;

const LIST = [
  provider("empty", []),
  provider("off", ["o1", "o2"], { enabled: false, defaultModel: "o2" }),
  provider("on", ["a", "b", "c"], { defaultModel: "b" }),
  provider("gone", ["g"], { defaultModel: "missing" }),
];

describe("selection resolution", () => {
  it.each([
    ["a provider without models falls back to the first enabled one, with its default", "empty", "x", "on", "b"],
    ["an unknown provider falls back the same way", "nope", null, "on", "b"],
    ["a listed provider counts even when disabled", "off", null, "off", "o2"],
    ["its listed model is kept", "on", "c", "on", "c"],
    ["a model it does not list gives its default", "on", "z", "on", "b"],
    ["a default it does not list gives its first model", "gone", null, "gone", "g"],
  ])("%s", (_name, preferredProvider, preferredModel, wantProvider, wantModel) => {
    expect(resolveProviderSelection(LIST, preferredProvider, preferredModel)).toEqual({
      provider: wantProvider,
      model: wantModel,
    });
  });

  it("takes the first provider with models when none is enabled, and none without models", () => {
    expect(resolveProviderSelection([LIST[0]!, LIST[1]!], null, null)).toEqual({ provider: "off", model: "o2" });
    expect(resolveProviderSelection([LIST[0]!], "empty", "x")).toEqual({ provider: null, model: null });
  });
});

describe("provider store", () => {
  it("selects only listed providers with models and models the provider lists", () => {
    const store = useProviderStore.getState();
    store.setLoading(true);
    store.setError("old");
    store.hydrate(LIST, { provider: "on", model: "a" });
    expect(useProviderStore.getState()).toMatchObject({
      hydrated: true,
      loading: false,
      error: null,
      selectedProvider: "on",
      selectedModel: "a",
    });
    store.selectProvider("empty");
    store.selectModel("o1");
    expect(useProviderStore.getState()).toMatchObject({ selectedProvider: "on", selectedModel: "a" });
    store.selectProvider("off");
    expect(useProviderStore.getState()).toMatchObject({ selectedProvider: "off", selectedModel: "o2" });
    store.selectModel("o1");
    expect(useProviderStore.getState().selectedModel).toBe("o1");
  });
});
