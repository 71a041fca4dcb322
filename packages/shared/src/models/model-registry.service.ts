// The registry of the managed providers' models: OpenAI, Anthropic and Google, each in catalogue
// order. Built once on first use.
import { ANTHROPIC_MODELS, ANTHROPIC_PROVIDER } from "./definitions/anthropic";
import { GOOGLE_MODELS, GOOGLE_PROVIDER } from "./definitions/google";
import { OPENAI_MODELS, OPENAI_PROVIDER } from "./definitions/openai";
import type { ManagedModelProvider, ModelDefinition, ModelFamily, ProviderModelConfig } from "./types";

/** The form ids are compared in: trimmed, lower case, runs of white space and "_" as one "-". */
export function normalizeModelLookupId(id: string): string {
  return id
    .trim()
    .toLowerCase()
    .replace(/[\s_]+/g, "-")
    .replace(/-{2,}/g, "-");
}

/** Every form a model can be named by: id, API id, display name and aliases. */
function namesOf(model: ModelDefinition): string[] {
  return [model.id, model.apiModelId, model.name, ...(model.metadata?.aliases ?? [])];
}

export class ModelRegistry {
  private readonly models: ModelDefinition[] = [];
  private readonly byId = new Map<string, ModelDefinition>();
  private readonly providers = new Map<ManagedModelProvider, ProviderModelConfig>();

  constructor(entries: readonly { provider: ProviderModelConfig; models: readonly ModelDefinition[] }[]) {
    for (const { provider, models } of entries) {
      this.providers.set(provider.provider, provider);
      for (const model of models) {
        this.models.push(model);
        this.byId.set(model.id, model);
      }
    }
  }

  getModel(id: string): ModelDefinition | undefined {
    return this.byId.get(id);
  }

  getModelOrThrow(id: string): ModelDefinition {
    const model = this.getModel(id);
    if (model === undefined) throw new Error(`Model not found: ${id}`);
    return model;
  }

  /**
   * The first model, in registration order, named `id` in its lookup form by its id, API id,
   * display name or an alias.
   */
  findModel(id: string): ModelDefinition | undefined {
    const wanted = normalizeModelLookupId(id);
    if (wanted === "") return undefined;
    return this.models.find((m) => namesOf(m).some((name) => normalizeModelLookupId(name) === wanted));
  }

  getAllModels(): ModelDefinition[] {
    return [...this.models];
  }

  getModelsByProvider(provider: string): ModelDefinition[] {
    return this.models.filter((m) => m.provider === provider);
  }

  /** Models whose status is active, beta or preview. */
  getActiveModels(): ModelDefinition[] {
    return this.models.filter((m) => m.status !== "deprecated");
  }

  isValidModel(id: string): boolean {
    return this.byId.has(id);
  }

  getProvider(provider: string): ProviderModelConfig | undefined {
    return [...this.providers.values()].find((p) => p.provider === provider);
  }

  getAllProviders(): ProviderModelConfig[] {
    return [...this.providers.values()];
  }

  getAllFamilies(): ModelFamily[] {
    return this.getAllProviders().flatMap((p) => p.families);
  }

  getFamily(id: string): ModelFamily | undefined {
    return this.getAllFamilies().find((f) => f.id === id);
  }
}

let registry: ModelRegistry | null = null;

export function getModelRegistry(): ModelRegistry {
  registry ??= new ModelRegistry([
    { provider: OPENAI_PROVIDER, models: OPENAI_MODELS },
    { provider: ANTHROPIC_PROVIDER, models: ANTHROPIC_MODELS },
    { provider: GOOGLE_PROVIDER, models: GOOGLE_MODELS },
  ]);
  return registry;
}

export function resetModelRegistry(): void {
  registry = null;
}
