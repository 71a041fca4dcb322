// The shape of the platform's knowledge about models: one definition per model of a managed
// provider, the families they belong to, the providers themselves and the presets of
// OpenAI-compatible vendors that users reach with their own keys.

export type ManagedModelProvider = "openai" | "anthropic" | "google";

export type ModelApiType = "responses" | "chat-completions" | "messages" | "realtime";

export type ModelCategory =
  "flagship" | "reasoning" | "coding" | "fast" | "economical" | "multimodal" | "specialized" | "legacy" | "deprecated";

export type ModelStatus = "active" | "preview" | "beta" | "deprecated";

export interface ModelCapabilities {
  textGeneration: boolean;
  toolCalling: boolean;
  streaming: boolean;
  reasoning: boolean;
  codeGeneration: boolean;
  vision: boolean;
  audio: boolean;
  realtime: boolean;
  agentMode: boolean;
  webSearch: boolean;
  codeInterpreter: boolean;
  fileSearch: boolean;
  structuredOutput: boolean;
  systemPrompt: boolean;
  multiTurn: boolean;
  batchProcessing: boolean;
}

export type ModelCapabilityName = keyof ModelCapabilities;

/** Currency units per million tokens. */
export interface PriceTier {
  input: number;
  output: number;
}

export interface ModelPricing {
  standard: PriceTier;
  batch?: PriceTier;
  tiers?: Record<string, PriceTier>;
}

export interface ModelLimits {
  contextWindow: number;
  maxOutputTokens: number;
  requestsPerMinute?: number;
  tokensPerMinute?: number;
}

export interface ModelMetadata {
  trainingCutoff?: string;
  /** Other ids the model is known by; they take part in matching. */
  aliases?: string[];
  tags?: string[];
  recommendedFor?: string[];
  notes?: string;
  replacedBy?: string;
}

export interface ModelDefinition {
  id: string;
  name: string;
  description: string;
  provider: ManagedModelProvider;
  apiType: ModelApiType;
  /** The id sent to the vendor's API. */
  apiModelId: string;
  category: ModelCategory;
  family: string;
  version: string;
  status: ModelStatus;
  releaseDate: string;
  replacedBy?: string;
  capabilities: ModelCapabilities;
  pricing: ModelPricing;
  limits: ModelLimits;
  metadata?: ModelMetadata;
  featureFlags?: string[];
}

export interface ModelFamily {
  id: string;
  name: string;
  description: string;
  provider: ManagedModelProvider;
  flagshipModel: string;
  models: string[];
  releaseDate: string;
  isLatest: boolean;
}

export interface ProviderModelConfig {
  provider: ManagedModelProvider;
  displayName: string;
  description: string;
  isEnabled: boolean;
  apiKeyRequired: boolean;
  apiKeyPrefix: string;
  baseUrl: string;
  families: ModelFamily[];
  defaultModel: string;
  supportsStreaming: boolean;
  supportsToolCalling: boolean;
  supportsBYOK: boolean;
  supportsSaaS: boolean;
}

export interface PresetModelInfo {
  contextWindow: number;
  maxOutputTokens: number;
  supportsImages?: boolean;
  supportsToolCalling?: boolean;
}

export interface OpenAICompatiblePreset {
  id: string;
  name: string;
  defaultBaseUrl: string;
  /** How the vendor's keys start; used only to guess a provider from a pasted key. */
  apiKeyPrefix?: string;
  defaultModel: string;
  knownModels: string[];
  supportsModelDiscovery: boolean;
  defaultHeaders?: Record<string, string>;
  /** "development" presets are listed only in development listings. */
  environment?: "production" | "development";
  /** The variable holding a platform key for the managed service. */
  apiKeyEnvVar?: string;
  modelInfo?: Record<string, PresetModelInfo>;
}
