// The providers a user can bring a key for, in the order every surface lists them.
import { BYOK_PROVIDER_IDS, type ByokProvider, type ByokProviderMeta, type MultiFieldByokProviderId } from "./types";

export const BYOK_PROVIDERS: readonly ByokProviderMeta[] = [
  {
    id: "anthropic",
    label: "Anthropic",
    baseUrlOptional: true,
    hint: "Claude models (Sonnet, Opus, Haiku). Create a key in the Anthropic Console (console.anthropic.com).",
  },
  {
    id: "openai",
    label: "OpenAI",
    baseUrlOptional: true,
    defaultBaseUrl: "https://api.openai.com/v1",
    hint: "GPT models. Create a key at platform.openai.com/api-keys.",
  },
  {
    id: "google",
    label: "Google Gemini",
    baseUrlOptional: true,
    hint: "Gemini models. Create a key in Google AI Studio (aistudio.google.com).",
  },
  {
    id: "deepseek",
    label: "DeepSeek",
    baseUrlOptional: true,
    defaultBaseUrl: "https://api.deepseek.com",
    defaultModel: "deepseek-chat",
    hint: "DeepSeek chat/coder/reasoner models.",
  },
  {
    id: "groq",
    label: "Groq",
    baseUrlOptional: true,
    defaultBaseUrl: "https://api.groq.com/openai/v1",
    hint: "Fast OpenAI-compatible models served by Groq.",
  },
  {
    id: "together",
    label: "Together",
    baseUrlOptional: true,
    defaultBaseUrl: "https://api.together.xyz/v1",
    hint: "OpenAI-compatible models served by Together AI.",
  },
  {
    id: "glm",
    label: "GLM",
    baseUrlOptional: true,
    defaultBaseUrl: "https://open.bigmodel.cn/api/paas/v4",
    defaultModel: "glm-4.6",
    hint: "Zhipu GLM. Create a key at open.bigmodel.cn.",
  },
  {
    id: "mistral",
    label: "Mistral",
    baseUrlOptional: true,
    defaultBaseUrl: "https://api.mistral.ai/v1",
    defaultModel: "mistral-large-latest",
    hint: "Mistral models through the OpenAI-compatible BYOK route.",
  },
  {
    id: "openrouter",
    label: "OpenRouter",
    baseUrlOptional: true,
    defaultBaseUrl: "https://openrouter.ai/api/v1",
    hint: "OpenRouter model IDs such as anthropic/claude-* or openai/gpt-*.",
  },
  {
    id: "fireworks",
    label: "Fireworks",
    baseUrlOptional: true,
    defaultBaseUrl: "https://api.fireworks.ai/inference/v1",
    hint: "Fireworks OpenAI-compatible model IDs.",
  },
  {
    id: "ollama",
    label: "Ollama",
    baseUrlOptional: true,
    defaultBaseUrl: "http://localhost:11434/v1",
    hint: "Local Ollama OpenAI-compatible endpoint.",
  },
  {
    id: "openai-compatible",
    label: "OpenAI compatible",
    baseUrlOptional: false,
    hint: "DeepSeek, Groq, Together, OpenRouter, Fireworks, Ollama, vLLM, etc. — base URL required.",
  },
  {
    id: "litellm",
    label: "LiteLLM proxy",
    baseUrlOptional: false,
    defaultBaseUrl: "http://localhost:4000",
    hint: "Self-hosted LiteLLM proxy. Base URL required.",
  },
  {
    id: "qwen",
    label: "Qwen (DashScope)",
    baseUrlOptional: true,
    defaultBaseUrl: "https://dashscope-intl.aliyuncs.com/compatible-mode/v1",
    defaultModel: "qwen3-coder-plus",
    hint: "Alibaba DashScope OpenAI-compatible endpoint. Switch base URL for CN/US region.",
  },
  {
    id: "grok",
    label: "xAI Grok",
    baseUrlOptional: true,
    defaultBaseUrl: "https://api.x.ai/v1",
    defaultModel: "grok-4-1-fast",
    hint: "xAI Grok models. Keys start with xai-.",
  },
  {
    id: "cerebras",
    label: "Cerebras",
    baseUrlOptional: true,
    defaultBaseUrl: "https://api.cerebras.ai/v1",
    defaultModel: "llama-3.3-70b",
    hint: "Cerebras inference (open-weight models on LPU). Keys start with csk-.",
  },
  {
    id: "perplexity",
    label: "Perplexity Sonar",
    baseUrlOptional: true,
    defaultBaseUrl: "https://api.perplexity.ai",
    defaultModel: "sonar-pro",
    hint: "Search-augmented LLM. Keys start with pplx-. Tool calling limited.",
  },
  {
    id: "hf-router",
    label: "Hugging Face Router",
    baseUrlOptional: true,
    defaultBaseUrl: "https://router.huggingface.co/v1",
    hint: "HF Inference Providers Router. Tokens start with hf_.",
  },
  {
    id: "azure-openai",
    label: "Azure OpenAI",
    baseUrlOptional: false,
    hint: "Azure OpenAI deployment. Requires resource name, deployment, api-version + api-key.",
  },
  {
    id: "cloudflare-workers-ai",
    label: "Cloudflare Workers AI",
    baseUrlOptional: true,
    hint: "Cloudflare Workers AI. Requires account ID + API token.",
  },
  {
    id: "hf-inference-endpoints",
    label: "Hugging Face Inference Endpoints",
    baseUrlOptional: false,
    hint: "Per-endpoint dedicated URL. Requires endpoint URL + API token.",
  },
  {
    id: "bedrock",
    label: "AWS Bedrock",
    baseUrlOptional: true,
    defaultModel: "bedrock/anthropic.claude-sonnet-4-6-v1:0",
    hint: "AWS Bedrock with SigV4 auth. Requires access key, secret, optional session token, and region.",
  },
  {
    id: "cohere",
    label: "Cohere",
    baseUrlOptional: true,
    defaultBaseUrl: "https://api.cohere.com",
    defaultModel: "command-a-plus-05-2026",
    hint: "Cohere Command models. Citations + tool_plan preserved in responses.",
  },
];

/** The providers of the managed catalogue. */
export const MANAGED_PROVIDERS: readonly ByokProvider[] = ["anthropic", "openai", "google"];

/** The providers only a user's own key can reach, in list order. */
export function deriveByokOnlyProviders(): ByokProvider[] {
  return BYOK_PROVIDER_IDS.filter((id) => !MANAGED_PROVIDERS.includes(id));
}

export function isKnownByokProvider(value: unknown): value is ByokProvider {
  return BYOK_PROVIDER_IDS.some((id) => id === value);
}

export function getByokProviderMeta(id: string): ByokProviderMeta | undefined {
  return BYOK_PROVIDERS.find((p) => p.id === id);
}

const MULTI_FIELD_PROVIDERS: readonly MultiFieldByokProviderId[] = [
  "azure-openai",
  "bedrock",
  "cloudflare-workers-ai",
  "hf-inference-endpoints",
];

export function isMultiFieldByokProviderId(value: unknown): value is MultiFieldByokProviderId {
  return MULTI_FIELD_PROVIDERS.some((id) => id === value);
}
