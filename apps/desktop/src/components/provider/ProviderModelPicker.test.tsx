import { render, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";

import { useProviderModel } from "../../hooks/use-provider-model";
import { useAuthStore } from "../../stores/auth-store";
import { useByokStore } from "../../stores/byok-store";
import { useProviderStore } from "../../stores/provider-store";
import { installFakeBridge } from "../../test/fake-bridge";
import { ProviderModelPicker } from "./ProviderModelPicker";

const GATEWAY = "https://gateway.test";
const ada = { id: "u1", email: "ada@example.com", name: "Ada", role: "user", plan: "", planCode: "" };

// The test gateway's catalogue: OpenAI and Anthropic enabled, Mistral switched off.
const CATALOG = {
  clientRole: "desktop_app",
  defaultProvider: "openai",
  defaultModel: "gpt-5.5",
  providers: [
    {
      provider: "openai",
      displayName: "OpenAI",
      globallyEnabled: true,
      clientSupported: true,
      models: [
        { id: "gpt-5.5", name: "GPT-5.5", defaultForProvider: true },
        { id: "gpt-5.5-mini", name: "GPT-5.5 mini" },
      ],
    },
    {
      provider: "anthropic",
      displayName: "Anthropic",
      globallyEnabled: true,
      clientSupported: true,
      models: [{ id: "claude-sonnet-4.5", name: "Claude Sonnet 4.5", defaultForProvider: true }],
    },
    {
      provider: "mistral",
      displayName: "Mistral",
      globallyEnabled: false,
      clientSupported: true,
      models: [{ id: "mistral-large", name: "Mistral Large" }],
    },
  ],
};

afterEach(() => {
  vi.restoreAllMocks();
  useAuthStore.getState().reset();
  useProviderStore.getState().reset();
  useByokStore.getState().reset();
});

const signIn = () => useAuthStore.getState().setSession({ accessToken: "t1", user: ada });
const selects = () => ({
  provider: screen.getByRole("combobox", { name: "Provider" }),
  model: screen.getByRole("combobox", { name: "Model" }),
});
const optionTexts = (select: HTMLElement) => [...select.querySelectorAll("option")].map((o) => o.textContent);

/** Signs in, loads the catalogue through the loader hook and renders the picker. */
async function renderLoaded(answer: (cmd: string, args: Record<string, unknown>) => unknown) {
  const bridge = installFakeBridge(answer);
  signIn();
  renderHook(() => useProviderModel(GATEWAY));
  render(<ProviderModelPicker />);
  await waitFor(() => expect(selects().provider).toBeEnabled());
  return bridge;
}

describe("managed picker", () => {
  it("shows loading until the list is in, then the providers with the disabled one marked", async () => {
    installFakeBridge();
    const before = render(<ProviderModelPicker />);
    expect(optionTexts(selects().provider)).toEqual(["loading…"]);
    expect(selects().model).toBeDisabled();
    before.unmount();

    await renderLoaded((cmd) => (cmd === "models_catalog" ? CATALOG : cmd === "ai_preferences" ? {} : null));
    const { provider, model } = selects();
    expect(optionTexts(provider)).toEqual(["OpenAI", "Anthropic", "Mistral (disabled)"]);
    expect(screen.getByRole("option", { name: "Mistral (disabled)" })).toBeDisabled();
    expect(provider).toHaveValue("openai");
    expect(model).toHaveValue("gpt-5.5");
    expect(optionTexts(model)).toEqual(["GPT-5.5", "GPT-5.5 mini"]);
  });

  it("saves a new provider with its default model and shows what the gateway kept", async () => {
    let saved: Record<string, unknown> = {};
    const bridge = await renderLoaded((cmd, args) => {
      if (cmd === "models_catalog") return CATALOG;
      if (cmd === "update_model_selection") saved = { aiProvider: args.provider, aiModel: args.model };
      if (cmd === "ai_preferences") return saved;
      return null;
    });
    await userEvent.selectOptions(selects().provider, "anthropic");
    await waitFor(() => expect(useProviderStore.getState().switching).toBe(false));
    expect(bridge.calls.find((c) => c.cmd === "update_model_selection")?.args).toMatchObject({
      provider: "anthropic",
      model: "claude-sonnet-4.5",
    });
    expect(selects().provider).toHaveValue("anthropic");
    expect(selects().model).toHaveValue("claude-sonnet-4.5");
    expect(screen.getByRole("option", { name: "Claude Sonnet 4.5" })).toBeInTheDocument();
  });

  it("restores the previous pair when the switch fails and shows the error as the tooltip", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await renderLoaded((cmd) => {
      if (cmd === "models_catalog") return CATALOG;
      if (cmd === "update_model_selection") throw "HTTP 503";
      return {};
    });
    await userEvent.selectOptions(selects().model, "gpt-5.5-mini");
    await waitFor(() => expect(selects().model).toHaveAttribute("title", "HTTP 503"));
    expect(selects().provider).toHaveAttribute("title", "HTTP 503");
    expect(selects().model).toHaveValue("gpt-5.5");
    expect(logged).toHaveBeenCalledWith("provider/model switch failed", expect.anything());
    expect(selects().model).toBeEnabled();
  });

  it("stores the default text when the load fails without a message", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = installFakeBridge(() => {
      throw "";
    });
    signIn();
    const { rerender } = renderHook(() => useProviderModel(GATEWAY));
    await waitFor(() => expect(useProviderStore.getState().error).toBe("Failed to load providers"));
    expect(useProviderStore.getState()).toMatchObject({ loading: false, hydrated: false });
    expect(logged).toHaveBeenCalledWith("provider list load failed", expect.anything());
    // The failure is not retried for the same session.
    rerender();
    expect(bridge.calls.filter((c) => c.cmd === "models_catalog")).toHaveLength(1);
  });
});

describe("BYOK picker", () => {
  it("selects the first provider with a key when the active one has none, without calling the gateway", async () => {
    const bridge = installFakeBridge();
    signIn();
    useByokStore.getState().hydrate({ usageMode: "BYOK", configuredProviders: ["groq", "anthropic"] });
    useByokStore.getState().setActiveProvider("openai");
    render(<ProviderModelPicker />);

    const provider = screen.getByRole("combobox", { name: "BYOK Provider" });
    await waitFor(() => expect(useByokStore.getState().activeProvider).toBe("anthropic"));
    expect(provider).toHaveValue("anthropic");
    expect(optionTexts(provider)).toEqual(["Anthropic", "Groq"]);
    expect(screen.getByRole("img", { name: "BYOK active — using your API key" })).toBeInTheDocument();
    expect(screen.getByRole("combobox", { name: "BYOK Model" })).toBeDisabled();
    expect(optionTexts(screen.getByRole("combobox", { name: "BYOK Model" }))).toEqual(["Choose in BYOK settings"]);

    await userEvent.selectOptions(provider, "groq");
    expect(useByokStore.getState().activeProvider).toBe("groq");
    expect(bridge.calls).toEqual([]);
  });

  it("offers discovered, saved and default models and saves a choice locally", async () => {
    installFakeBridge();
    signIn();
    useByokStore.getState().hydrate({ usageMode: "BYOK", configuredProviders: ["deepseek"] });
    useByokStore.getState().setProviderConfig("deepseek", { discoveredModels: ["deepseek-coder", "deepseek-chat"] });
    render(<ProviderModelPicker />);
    const model = screen.getByRole("combobox", { name: "BYOK Model" });
    expect(optionTexts(model)).toEqual(["deepseek-coder", "deepseek-chat"]);
    expect(model).toHaveValue("deepseek-coder");
    await userEvent.selectOptions(model, "deepseek-chat");
    expect(useByokStore.getState().configs.deepseek?.model).toBe("deepseek-chat");
  });

  it("without keys says so and stays disabled", () => {
    installFakeBridge();
    signIn();
    useByokStore.getState().hydrate({ usageMode: "BYOK", configuredProviders: [] });
    render(<ProviderModelPicker />);
    const provider = screen.getByRole("combobox", { name: "BYOK Provider" });
    expect(provider).toBeDisabled();
    expect(optionTexts(provider)).toEqual(["No BYOK keys saved"]);
    expect(provider).toHaveAttribute("title", "Save a key in Settings → AI Models → BYOK");
    expect(optionTexts(screen.getByRole("combobox", { name: "BYOK Model" }))).toEqual(["Save a BYOK key first"]);
    expect(screen.getByRole("img", { name: "BYOK selected but no key stored for this provider" })).toBeInTheDocument();
  });
});
