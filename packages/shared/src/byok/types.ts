// The bring-your-own-key vocabulary every surface shares: usage modes, provider metadata, the
// multi-field credential records and the routing signal an outgoing AI request carries.

/** "SAAS" pays with the platform's managed credentials, "BYOK" with the user's own provider key. */
export type UsageMode = "SAAS" | "BYOK";

export const BYOK_PROVIDER_IDS = [
  "anthropic",
  "openai",
  "google",
  "deepseek",
  "groq",
  "together",
  "glm",
  "mistral",
  "openrouter",
  "fireworks",
  "ollama",
  "openai-compatible",
  "litellm",
  "qwen",
  "grok",
  "cerebras",
  "perplexity",
  "hf-router",
  "azure-openai",
  "cloudflare-workers-ai",
  "hf-inference-endpoints",
  "bedrock",
  "cohere",
] as const;

export type ByokProvider = (typeof BYOK_PROVIDER_IDS)[number];

export interface ByokProviderMeta {
  id: ByokProvider;
  label: string;
  /** False when the provider has no usable default endpoint and the user must give one. */
  baseUrlOptional: boolean;
  defaultBaseUrl?: string;
  defaultModel?: string;
  hint?: string;
}

export const AZURE_DEFAULT_API_VERSION = "2024-12-01-preview";

export interface AzureOpenAiByokConfig {
  providerId: "azure-openai";
  resource: string;
  deployment: string;
  apiVersion: string;
  apiKey: string;
}

export interface BedrockByokConfig {
  providerId: "bedrock";
  region: string;
  accessKeyId: string;
  secretAccessKey: string;
  sessionToken?: string;
}

export interface CloudflareWorkersAiByokConfig {
  providerId: "cloudflare-workers-ai";
  accountId: string;
  token: string;
}

export interface HfInferenceEndpointsByokConfig {
  providerId: "hf-inference-endpoints";
  endpointUrl: string;
  token: string;
}

/** The credentials of a provider that needs more than one key field. */
export type MultiFieldByokConfig =
  AzureOpenAiByokConfig | BedrockByokConfig | CloudflareWorkersAiByokConfig | HfInferenceEndpointsByokConfig;

export type MultiFieldByokProviderId = MultiFieldByokConfig["providerId"];

/** Tells the gateway to serve a request with the user's stored key for `provider`. */
export interface ByokSignal {
  enabled: true;
  provider: string;
  model?: string;
  baseUrl?: string;
  customHeaders?: Record<string, string>;
}

/** What an outgoing chat, plan or cascade message says about how it is paid. */
export interface ByokRouting {
  usageMode: UsageMode;
  byok?: ByokSignal | null;
}

/** The parts of a client's key state that decide the routing signal. */
export interface ByokSnapshot {
  usageMode: UsageMode;
  activeProvider: string | null;
  hasKeyByProvider: Record<string, boolean>;
  modelByProvider: Record<string, string>;
  baseUrlByProvider: Record<string, string>;
  customHeadersByProvider: Record<string, Record<string, string>>;
}
