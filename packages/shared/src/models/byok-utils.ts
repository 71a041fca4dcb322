// What the platform knows about a model reached with the user's own key: its canonical id, the
// provider it belongs to, its capabilities (above all whether it can call tools) and, when it
// cannot, a model of the same provider that can.
import { getModelRegistry, normalizeModelLookupId } from "./model-registry.service";
import { getPresetByProvider, OPENAI_COMPATIBLE_PRESETS } from "./openai-compatible-presets";
import type { ModelCapabilities, OpenAICompatiblePreset, PresetModelInfo } from "./types";

export interface ByokModelInput {
  provider?: string | null;
  apiKey?: string | null;
  baseUrl?: string | null;
  model?: string | null;
}

export type ByokCapabilitySource = "registry" | "preset" | "preset-defaults" | "unknown";

export interface ByokModelCapabilities {
  provider: string;
  model: string;
  capabilities?: ModelCapabilities;
  suggestedModel?: string;
  source: ByokCapabilitySource;
}

export interface ByokToolCallingSupport {
  provider: string;
  model: string;
  supportsToolCalling?: boolean;
  suggestedModel?: string;
}

/** Other spellings of bring-your-own-key model ids, by lookup form, and the id they stand for. */
export const BYOK_MODEL_ALIASES: Readonly<Record<string, string>> = {
  "claude-4.7-opus": "claude-opus-4-7",
  "claude-opus-4.7": "claude-opus-4-7",
  "claude-4.6-opus": "claude-opus-4-6",
  "claude-opus-4.6": "claude-opus-4-6",
  "claude-4.6-sonnet": "claude-sonnet-4-6",
  "claude-sonnet-4.6": "claude-sonnet-4-6",
  "claude-4.5-opus": "claude-opus-4-5-20251101",
  "claude-opus-4.5": "claude-opus-4-5-20251101",
  "claude-4.5-sonnet": "claude-sonnet-4-5-20250929",
  "claude-sonnet-4.5": "claude-sonnet-4-5-20250929",
  "claude-4.5-haiku": "claude-haiku-4-5-20251001",
  "claude-haiku-4.5": "claude-haiku-4-5-20251001",
  "claude-4-opus": "claude-opus-4-20250514",
  "claude-opus-4": "claude-opus-4-20250514",
  "claude-4-sonnet": "claude-sonnet-4-20250514",
  "claude-sonnet-4": "claude-sonnet-4-20250514",
  "gemini-3.1-flash": "gemini-3.1-flash-lite",
  "glm-4": "glm-4.6",
  "glm-4-air": "glm-4.5-air",
  "glm-4-flash": "glm-4.5-air",
  "glm-3-turbo": "glm-4.5-air",
};

/** Providers that say nothing about which provider is meant. */
const UNSPECIFIC_PROVIDERS: readonly string[] = ["", "auto", "default", "other"];
const OPENAI_COMPATIBLE = "openai-compatible";

const MODEL_PREFIXES: readonly [string, string][] = [
  ["claude", "anthropic"],
  ["gemini", "google"],
  ["gpt-", "openai"],
  ["o1", "openai"],
  ["o3", "openai"],
  ["o4", "openai"],
  ["glm-", "glm"],
  ["deepseek", "deepseek"],
  ["mistral", "mistral"],
  ["open-mistral", "mistral"],
];

/** The known model of `preset` named `model` in its lookup form. */
function presetKnownModel(preset: OpenAICompatiblePreset, model: string): string | undefined {
  const wanted = normalizeModelLookupId(model);
  return preset.knownModels.find((known) => normalizeModelLookupId(known) === wanted);
}

/** The provider a model belongs to: a preset that lists it, else its prefix, else "openai-compatible". */
function guessProviderFromModel(model: string): string {
  if (model === "") return OPENAI_COMPATIBLE;
  const preset = OPENAI_COMPATIBLE_PRESETS.find((p) => presetKnownModel(p, model) !== undefined);
  if (preset !== undefined) return preset.id;
  const lookup = normalizeModelLookupId(model);
  return MODEL_PREFIXES.find(([prefix]) => lookup.startsWith(prefix))?.[1] ?? OPENAI_COMPATIBLE;
}

/** The explicit provider when it names one other than "openai-compatible", else a guess from the model. */
function resolveProvider(provider: string | null | undefined, model: string): string {
  const explicit = (provider ?? "").trim().toLowerCase();
  if (!UNSPECIFIC_PROVIDERS.includes(explicit) && explicit !== OPENAI_COMPATIBLE) return explicit;
  return guessProviderFromModel(model);
}

/** The canonical id of the input's model; the empty text when there is none. */
export function normalizeByokModelId(input: ByokModelInput): string {
  const model = (input.model ?? "").trim();
  if (model === "") return "";
  const lookup = normalizeModelLookupId(model);
  const alias = BYOK_MODEL_ALIASES[lookup];
  if (alias !== undefined) return alias;
  const registered = getModelRegistry().findModel(model);
  if (registered !== undefined) return registered.apiModelId || registered.id;
  const preset = getPresetByProvider(resolveProvider(input.provider, model));
  return (preset !== undefined ? presetKnownModel(preset, model) : undefined) ?? model;
}

/** A preset model's capabilities: the defaults, with its info's tool calling and images when given. */
function presetCapabilities(info: PresetModelInfo | undefined): ModelCapabilities {
  const toolCalling = info?.supportsToolCalling ?? true;
  return {
    textGeneration: true,
    toolCalling,
    streaming: true,
    reasoning: false,
    codeGeneration: false,
    vision: info?.supportsImages ?? false,
    audio: false,
    realtime: false,
    agentMode: toolCalling,
    webSearch: false,
    codeInterpreter: false,
    fileSearch: false,
    structuredOutput: true,
    systemPrompt: true,
    multiTurn: true,
    batchProcessing: false,
  };
}

/** The first known model of `provider`'s preset that calls tools, by its info or else the registry. */
function suggestToolCallingModel(provider: string): string | undefined {
  const preset = getPresetByProvider(provider);
  if (preset === undefined) return undefined;
  return preset.knownModels.find((known) => {
    const info = preset.modelInfo?.[known];
    if (info !== undefined) return info.supportsToolCalling === true;
    return getModelRegistry().findModel(known)?.capabilities.toolCalling === true;
  });
}

function withSuggestion(result: ByokModelCapabilities): ByokModelCapabilities {
  if (result.capabilities?.toolCalling !== false) return result;
  const suggestedModel = suggestToolCallingModel(result.provider);
  return suggestedModel === undefined ? result : { ...result, suggestedModel };
}

export function getByokModelCapabilities(input: ByokModelInput): ByokModelCapabilities {
  const model = normalizeByokModelId(input) || (input.model ?? "").trim();
  const provider = resolveProvider(input.provider, model);
  if (model === "") return { provider, model, source: "unknown" };

  const registered = getModelRegistry().findModel(model);
  if (registered !== undefined) {
    return withSuggestion({ provider, model, capabilities: registered.capabilities, source: "registry" });
  }
  const preset = getPresetByProvider(provider);
  if (preset === undefined) return { provider, model, source: "unknown" };

  const known = presetKnownModel(preset, model);
  const info = preset.modelInfo?.[model] ?? (known !== undefined ? preset.modelInfo?.[known] : undefined);
  const source = known !== undefined || info !== undefined ? "preset" : "preset-defaults";
  return withSuggestion({ provider, model, capabilities: presetCapabilities(info), source });
}

export function getByokToolCallingSupport(input: ByokModelInput): ByokToolCallingSupport {
  const { provider, model, capabilities, suggestedModel } = getByokModelCapabilities(input);
  const support: ByokToolCallingSupport = { provider, model };
  if (capabilities !== undefined) support.supportsToolCalling = capabilities.toolCalling;
  if (suggestedModel !== undefined) support.suggestedModel = suggestedModel;
  return support;
}
