// Helpers that keep the catalogues short: capability sets, price and limit records, and families
// whose model lists are read from the definitions.
import type {
  ManagedModelProvider,
  ModelCapabilities,
  ModelCapabilityName,
  ModelDefinition,
  ModelFamily,
  ModelLimits,
  ModelPricing,
} from "../types";

/** Every capability off except the ones named. */
export function capabilities(...on: ModelCapabilityName[]): ModelCapabilities {
  const has = (name: ModelCapabilityName) => on.includes(name);
  return {
    textGeneration: has("textGeneration"),
    toolCalling: has("toolCalling"),
    streaming: has("streaming"),
    reasoning: has("reasoning"),
    codeGeneration: has("codeGeneration"),
    vision: has("vision"),
    audio: has("audio"),
    realtime: has("realtime"),
    agentMode: has("agentMode"),
    webSearch: has("webSearch"),
    codeInterpreter: has("codeInterpreter"),
    fileSearch: has("fileSearch"),
    structuredOutput: has("structuredOutput"),
    systemPrompt: has("systemPrompt"),
    multiTurn: has("multiTurn"),
    batchProcessing: has("batchProcessing"),
  };
}

/** `base` with the named capabilities turned off. */
export function without(base: ModelCapabilities, ...off: ModelCapabilityName[]): ModelCapabilities {
  const set = { ...base };
  for (const name of off) set[name] = false;
  return set;
}

export function price(input: number, output: number, batch?: [number, number]): ModelPricing {
  const pricing: ModelPricing = { standard: { input, output } };
  if (batch !== undefined) pricing.batch = { input: batch[0], output: batch[1] };
  return pricing;
}

export function limits(contextWindow: number, maxOutputTokens: number): ModelLimits {
  return { contextWindow, maxOutputTokens };
}

/** What a catalogue entry spells out; the vendor fills in provider, API type and API id. */
export type ModelSpec = Omit<ModelDefinition, "provider" | "apiType" | "apiModelId"> &
  Partial<Pick<ModelDefinition, "apiType" | "apiModelId">>;

export function vendorModels(
  provider: ManagedModelProvider,
  apiType: ModelDefinition["apiType"],
  specs: readonly ModelSpec[],
): ModelDefinition[] {
  return specs.map(({ apiType: ownApiType, apiModelId, ...spec }) => ({
    ...spec,
    provider,
    apiType: ownApiType ?? apiType,
    apiModelId: apiModelId ?? spec.id,
  }));
}

export interface FamilySpec {
  id: string;
  name: string;
  description: string;
  flagshipModel: string;
  releaseDate: string;
  isLatest: boolean;
}

export function families(
  provider: ManagedModelProvider,
  models: readonly ModelDefinition[],
  specs: readonly FamilySpec[],
): ModelFamily[] {
  return specs.map((spec) => ({
    ...spec,
    provider,
    models: models.filter((m) => m.family === spec.id).map((m) => m.id),
  }));
}
