// The shared model registry, presets and bring-your-own-key model functions, as the desktop uses them.
import {
  getByokModelCapabilities,
  getByokToolCallingSupport,
  normalizeByokModelId,
} from "@kestrovale/shared/models/byok-utils";
import { getModelRegistry } from "@kestrovale/shared/models/model-registry.service";
import { getAllPresets, getPresetById } from "@kestrovale/shared/models/openai-compatible-presets";
import { describe, expect, it } from "vitest";

import { getDisabledReason, isAgentModeDisabledForModel } from "./byok-capabilities";

describe("model registry", () => {
  it("registers 49 models: OpenAI's 32, then Anthropic's 9, then Google's 8", () => {
    const models = getModelRegistry().getAllModels();
    expect(models).toHaveLength(49);
    const runs = models.reduce<[string, number][]>((acc, m) => {
      const last = acc[acc.length - 1];
      if (last?.[0] === m.provider) last[1] += 1;
      else acc.push([m.provider, 1]);
      return acc;
    }, []);
    expect(runs).toEqual([
      ["openai", 32],
      ["anthropic", 9],
      ["google", 8],
    ]);
    expect(new Set(models.map((m) => m.id)).size).toBe(49);
    expect(models.filter((m) => !m.capabilities.toolCalling).map((m) => m.id)).toEqual([
      "gpt-4o-mini-tts",
      "gpt-4o-transcribe",
    ]);
  });

  it("finds a model by id only, and names the missing one", () => {
    const registry = getModelRegistry();
    expect(registry.getModel("claude-opus-4-7")?.pricing).toEqual({
      standard: { input: 5, output: 25 },
      batch: { input: 2.5, output: 12.5 },
    });
    expect(() => registry.getModelOrThrow("nope")).toThrow("Model not found: nope");
  });

  it.each([
    ["gemini-3-flash-preview", "gemini-3.5-flash"],
    ["GPT Realtime", "gpt-realtime"],
    ["gpt-4o-realtime-preview", "gpt-realtime"],
    ["Claude__Haiku 4.5", "claude-haiku-4-5-20251001"],
  ])("matches %j to %s, the first registered model of that name", (name, id) => {
    expect(getModelRegistry().findModel(name)?.id).toBe(id);
  });
});

describe("presets", () => {
  it("lists the development preset only in development listings", () => {
    expect(getAllPresets().map((p) => p.id)).toEqual([
      "deepseek",
      "groq",
      "together",
      "glm",
      "mistral",
      "openrouter",
      "fireworks",
    ]);
    expect(getAllPresets("development").map((p) => p.id)).toContain("ollama");
    expect(getPresetById("GROQ")?.defaultModel).toBe("llama-3.3-70b-versatile");
  });
});

describe("normalizeByokModelId", () => {
  it.each([
    [{ model: "claude_sonnet 4.6" }, "claude-sonnet-4-6"],
    [{ model: "  " }, ""],
    [{ model: "glm-4-flash" }, "glm-4.5-air"],
    [{ model: "gpt-realtime" }, "gpt-4o-realtime-preview"],
    [{ provider: "together", model: "qwen/qwen2.5-72b-instruct-turbo" }, "Qwen/Qwen2.5-72B-Instruct-Turbo"],
    [{ provider: "grok", model: " grok-4 " }, "grok-4"],
  ])("%j gives %j", (input, want) => {
    expect(normalizeByokModelId(input)).toBe(want);
  });
});

describe("tool calling of a model reached with the user's key", () => {
  it.each([
    [
      { provider: "deepseek", model: "deepseek-reasoner" },
      { provider: "deepseek", model: "deepseek-reasoner", supportsToolCalling: false, suggestedModel: "deepseek-chat" },
    ],
    [
      { provider: "groq", model: "gemma2-9b-it" },
      {
        provider: "groq",
        model: "gemma2-9b-it",
        supportsToolCalling: false,
        suggestedModel: "llama-3.3-70b-versatile",
      },
    ],
    [
      { provider: "openai", model: "gpt-4o-transcribe" },
      { provider: "openai", model: "gpt-4o-transcribe", supportsToolCalling: false },
    ],
    [
      { provider: "together", model: "my/unknown-model" },
      { provider: "together", model: "my/unknown-model", supportsToolCalling: true },
    ],
    [
      { provider: "grok", model: "grok-4-1-fast" },
      { provider: "grok", model: "grok-4-1-fast" },
    ],
    [
      { provider: "auto", model: "deepseek-reasoner" },
      { provider: "deepseek", model: "deepseek-reasoner", supportsToolCalling: false, suggestedModel: "deepseek-chat" },
    ],
    [
      { provider: "openai-compatible", model: "claude-sonnet-4.6" },
      { provider: "anthropic", model: "claude-sonnet-4-6", supportsToolCalling: true },
    ],
    [{ model: "my-model" }, { provider: "openai-compatible", model: "my-model" }],
  ])("%j", (input, want) => {
    expect(getByokToolCallingSupport(input)).toEqual(want);
  });

  it("tells where the capabilities come from", () => {
    expect(getByokModelCapabilities({ provider: "together", model: "x" })).toMatchObject({
      source: "preset-defaults",
      capabilities: { toolCalling: true, agentMode: true, vision: false },
    });
    expect(getByokModelCapabilities({ provider: "openrouter", model: "openai/gpt-4o" })).toMatchObject({
      source: "preset",
      capabilities: { toolCalling: true, vision: true },
    });
    expect(getByokModelCapabilities({ provider: "deepseek", model: "deepseek-reasoner" }).capabilities).toMatchObject({
      toolCalling: false,
      agentMode: false,
    });
    expect(getByokModelCapabilities({ provider: "anthropic", model: "claude-opus-4.7" }).source).toBe("registry");
    expect(getByokModelCapabilities({ provider: "groq" })).toEqual({
      provider: "groq",
      model: "",
      source: "unknown",
    });
  });
});

describe("agent-mode stopgap", () => {
  it("refuses the search models, naming the provider when given", () => {
    expect(getDisabledReason("sonar-pro", "Perplexity Sonar")).toEqual({
      reason: "no_native_tool_calling",
      message:
        'Agent mode is disabled for "sonar-pro" (Perplexity Sonar) because the model does not support native tool calling. Switch to a model that does, or use chat mode.',
    });
    expect(getDisabledReason(" sonar ")?.message).toBe(
      'Agent mode is disabled for "sonar" because the model does not support native tool calling. Switch to a model that does, or use chat mode.',
    );
    expect(getDisabledReason("sonar-reasoning")).toBeNull();
    expect(isAgentModeDisabledForModel("sonar")).toBe(true);
    expect(isAgentModeDisabledForModel("gpt-5.5")).toBe(false);
  });
});
