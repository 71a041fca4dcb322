// Vendors that speak the OpenAI chat API, as users reach them with their own keys: endpoint,
// default and known models, and what is known about each model's limits and tool calling.
import type { OpenAICompatiblePreset } from "./types";

export const OPENAI_COMPATIBLE_PRESETS: readonly OpenAICompatiblePreset[] = [
  {
    id: "deepseek",
    name: "DeepSeek",
    defaultBaseUrl: "https://api.deepseek.com",
    apiKeyPrefix: "sk-",
    defaultModel: "deepseek-chat",
    knownModels: ["deepseek-chat", "deepseek-coder", "deepseek-reasoner"],
    supportsModelDiscovery: true,
    modelInfo: {
      "deepseek-chat": {
        contextWindow: 128_000,
        maxOutputTokens: 8_192,
        supportsImages: false,
        supportsToolCalling: true,
      },
      "deepseek-coder": {
        contextWindow: 128_000,
        maxOutputTokens: 8_192,
        supportsImages: false,
        supportsToolCalling: true,
      },
      "deepseek-reasoner": {
        contextWindow: 128_000,
        maxOutputTokens: 65_536,
        supportsImages: false,
        supportsToolCalling: false,
      },
    },
  },
  {
    id: "groq",
    name: "Groq",
    defaultBaseUrl: "https://api.groq.com/openai/v1",
    apiKeyPrefix: "gsk_",
    defaultModel: "llama-3.3-70b-versatile",
    knownModels: [
      "llama-3.3-70b-versatile",
      "llama-3.1-8b-instant",
      "mixtral-8x7b-32768",
      "gemma2-9b-it",
      "llama3-70b-8192",
    ],
    supportsModelDiscovery: true,
    modelInfo: {
      "llama-3.3-70b-versatile": { contextWindow: 131_072, maxOutputTokens: 32_768, supportsToolCalling: true },
      "llama-3.1-8b-instant": { contextWindow: 131_072, maxOutputTokens: 8_192, supportsToolCalling: true },
      "mixtral-8x7b-32768": { contextWindow: 32_768, maxOutputTokens: 32_768, supportsToolCalling: true },
      "gemma2-9b-it": { contextWindow: 8_192, maxOutputTokens: 8_192, supportsToolCalling: false },
      "llama3-70b-8192": { contextWindow: 8_192, maxOutputTokens: 8_192, supportsToolCalling: true },
    },
  },
  {
    id: "together",
    name: "Together AI",
    defaultBaseUrl: "https://api.together.xyz/v1",
    defaultModel: "meta-llama/Llama-3-70b-chat-hf",
    knownModels: [
      "meta-llama/Llama-3-70b-chat-hf",
      "meta-llama/Llama-3-8b-chat-hf",
      "mistralai/Mixtral-8x7B-Instruct-v0.1",
      "codellama/CodeLlama-34b-Instruct-hf",
      "Qwen/Qwen2.5-72B-Instruct-Turbo",
    ],
    supportsModelDiscovery: true,
  },
  {
    id: "glm",
    name: "GLM (Zhipu AI)",
    defaultBaseUrl: "https://open.bigmodel.cn/api/paas/v4",
    defaultModel: "glm-4.6",
    knownModels: ["glm-4.5", "glm-4.5-air", "glm-4.6", "glm-4.7", "glm-5", "glm-5-turbo", "glm-5.1"],
    supportsModelDiscovery: false,
    apiKeyEnvVar: "GLM_API_KEY",
    modelInfo: {
      "glm-4.5": { contextWindow: 128_000, maxOutputTokens: 96_000, supportsToolCalling: true },
      "glm-4.5-air": { contextWindow: 128_000, maxOutputTokens: 96_000, supportsToolCalling: true },
      "glm-4.6": { contextWindow: 200_000, maxOutputTokens: 128_000, supportsToolCalling: true },
      "glm-4.7": { contextWindow: 200_000, maxOutputTokens: 128_000, supportsToolCalling: true },
      "glm-5": { contextWindow: 200_000, maxOutputTokens: 128_000, supportsToolCalling: true },
      "glm-5-turbo": { contextWindow: 200_000, maxOutputTokens: 128_000, supportsToolCalling: true },
      "glm-5.1": { contextWindow: 200_000, maxOutputTokens: 128_000, supportsToolCalling: true },
    },
  },
  {
    id: "mistral",
    name: "Mistral AI",
    defaultBaseUrl: "https://api.mistral.ai/v1",
    defaultModel: "mistral-large-latest",
    knownModels: [
      "mistral-large-latest",
      "mistral-medium-latest",
      "mistral-small-latest",
      "open-mistral-7b",
      "open-mixtral-8x7b",
      "codestral-latest",
    ],
    supportsModelDiscovery: true,
  },
  {
    id: "openrouter",
    name: "OpenRouter",
    defaultBaseUrl: "https://openrouter.ai/api/v1",
    apiKeyPrefix: "sk-or-",
    defaultModel: "openai/gpt-4o",
    knownModels: [
      "openai/gpt-4o",
      "anthropic/claude-3.5-sonnet",
      "google/gemini-pro-1.5",
      "meta-llama/llama-3.1-70b-instruct",
      "mistralai/mistral-large",
    ],
    supportsModelDiscovery: true,
    defaultHeaders: { "HTTP-Referer": "https://kestrovale.com", "X-Title": "Kestrovale" },
    modelInfo: {
      "openai/gpt-4o": {
        contextWindow: 128_000,
        maxOutputTokens: 16_384,
        supportsImages: true,
        supportsToolCalling: true,
      },
      "anthropic/claude-3.5-sonnet": {
        contextWindow: 200_000,
        maxOutputTokens: 8_192,
        supportsImages: true,
        supportsToolCalling: true,
      },
      "google/gemini-pro-1.5": {
        contextWindow: 2_097_152,
        maxOutputTokens: 8_192,
        supportsImages: true,
        supportsToolCalling: true,
      },
      "meta-llama/llama-3.1-70b-instruct": {
        contextWindow: 131_072,
        maxOutputTokens: 4_096,
        supportsImages: false,
        supportsToolCalling: true,
      },
      "mistralai/mistral-large": {
        contextWindow: 128_000,
        maxOutputTokens: 4_096,
        supportsImages: false,
        supportsToolCalling: true,
      },
    },
  },
  {
    id: "fireworks",
    name: "Fireworks AI",
    defaultBaseUrl: "https://api.fireworks.ai/inference/v1",
    apiKeyPrefix: "fw_",
    defaultModel: "accounts/fireworks/models/llama-v3p1-70b-instruct",
    knownModels: [
      "accounts/fireworks/models/llama-v3p1-70b-instruct",
      "accounts/fireworks/models/llama-v3p1-8b-instruct",
      "accounts/fireworks/models/mixtral-8x7b-instruct",
      "accounts/fireworks/models/qwen2p5-72b-instruct",
    ],
    supportsModelDiscovery: true,
  },
  {
    id: "ollama",
    name: "Ollama (Local)",
    defaultBaseUrl: "http://localhost:11434/v1",
    defaultModel: "llama3.2",
    knownModels: ["llama3.2", "llama3.1", "mistral", "codellama", "deepseek-coder", "qwen2.5-coder"],
    supportsModelDiscovery: true,
    environment: "development",
    modelInfo: {
      "llama3.2": { contextWindow: 128_000, maxOutputTokens: 4_096 },
      "llama3.1": { contextWindow: 128_000, maxOutputTokens: 4_096 },
      mistral: { contextWindow: 32_768, maxOutputTokens: 4_096 },
      codellama: { contextWindow: 16_384, maxOutputTokens: 4_096 },
      "deepseek-coder": { contextWindow: 16_384, maxOutputTokens: 4_096 },
      "qwen2.5-coder": { contextWindow: 32_768, maxOutputTokens: 4_096 },
    },
  },
];

/** The preset of that id, compared in lower case. */
export function getPresetById(id: string): OpenAICompatiblePreset | undefined {
  const wanted = id.toLowerCase();
  return OPENAI_COMPATIBLE_PRESETS.find((p) => p.id === wanted);
}

export function getPresetByProvider(provider: string): OpenAICompatiblePreset | undefined {
  return getPresetById(provider);
}

/** "production" leaves out the development presets; "development" lists them all. */
export function getAllPresets(environment: "production" | "development" = "production"): OpenAICompatiblePreset[] {
  return OPENAI_COMPATIBLE_PRESETS.filter((p) => environment === "development" || p.environment !== "development");
}

export function isKnownPreset(id: string): boolean {
  return getPresetById(id) !== undefined;
}

export function getPresetIds(): string[] {
  return OPENAI_COMPATIBLE_PRESETS.map((p) => p.id);
}
