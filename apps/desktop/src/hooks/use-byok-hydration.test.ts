import { renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { resetAuthScopedDesktopState } from "../lib/runtime-store-reset";
import { useAuthStore } from "../stores/auth-store";
import { useByokStore } from "../stores/byok-store";
import { useProviderStore } from "../stores/provider-store";
import { installFakeBridge } from "../test/fake-bridge";
import { useByokHydration } from "./use-byok-hydration";

const GATEWAY = "https://gateway.test";
const ada = { id: "u1", email: "ada@example.com", name: "Ada", role: "user", plan: "", planCode: "" };

afterEach(() => {
  vi.restoreAllMocks();
  useAuthStore.getState().reset();
  useByokStore.getState().reset();
  useProviderStore.getState().reset();
});

function gatewayAnswering(preferences: () => unknown) {
  return installFakeBridge((cmd) => {
    if (cmd === "ai_preferences") return preferences();
    if (cmd === "api_keys_list") {
      return { apiKeys: [{ provider: "anthropic", masked: "sk-…" }, { provider: "groq" }, { provider: "nope" }] };
    }
    return null;
  });
}

describe("useByokHydration", () => {
  it("makes the preferred provider active even without a key, which then yields no signal", async () => {
    gatewayAnswering(() => ({ aiProvider: "openai", aiModel: "gpt-5.5", usageMode: "BYOK" }));
    useAuthStore.getState().setSession({ accessToken: "t1", user: ada });
    renderHook(() => useByokHydration(GATEWAY));
    await waitFor(() => expect(useByokStore.getState().hydrated).toBe(true));
    const state = useByokStore.getState();
    expect(state.usageMode).toBe("BYOK");
    expect(state.activeProvider).toBe("openai");
    expect(state.configs).toEqual({
      anthropic: { hasKey: true },
      groq: { hasKey: true },
      openai: { hasKey: false, model: "gpt-5.5" },
    });
    expect(state.buildByokRoutingSignal("openai", "gpt-5.5")).toBeNull();
  });

  it("hydrates as SAAS when the preferences cannot be read", async () => {
    gatewayAnswering(() => {
      throw "HTTP 500";
    });
    useAuthStore.getState().setSession({ accessToken: "t1", user: ada });
    renderHook(() => useByokHydration(GATEWAY));
    await waitFor(() => expect(useByokStore.getState().hydrated).toBe(true));
    expect(useByokStore.getState()).toMatchObject({ usageMode: "SAAS", activeProvider: "anthropic" });
  });

  it("clears the gateway's part when nobody is signed in", () => {
    installFakeBridge();
    useByokStore.setState({ hydrated: true, usageMode: "BYOK" });
    renderHook(() => useByokHydration(GATEWAY));
    expect(useByokStore.getState()).toMatchObject({ hydrated: false, usageMode: "SAAS" });
  });
});

describe("the user-scoped reset", () => {
  it("clears key flags, health and the provider store, keeping the local settings", () => {
    const byok = useByokStore.getState();
    byok.hydrate({ usageMode: "BYOK", configuredProviders: ["groq"], activeProvider: "groq", activeModel: "m" });
    byok.markKeyStored("groq", "gsk_…");
    byok.setModelHealth("groq", "m", { status: "healthy" });
    useProviderStore.getState().hydrate(
      [
        {
          provider: "openai",
          displayName: "OpenAI",
          isEnabled: true,
          defaultModel: "a",
          models: [{ value: "a", label: "A" }],
        },
      ],
      {},
    );

    resetAuthScopedDesktopState();

    expect(useByokStore.getState()).toMatchObject({
      hydrated: false,
      usageMode: "SAAS",
      activeProvider: "groq",
      configs: { groq: { hasKey: false, model: "m" } },
      modelHealth: {},
    });
    expect(useByokStore.getState().configs.groq).not.toHaveProperty("masked");
    expect(useProviderStore.getState()).toEqual(useProviderStore.getInitialState());
  });
});
