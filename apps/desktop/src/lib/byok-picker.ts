// What the model picker offers while the user pays with their own keys: the providers that have a
// stored key and, for the selected one, its discovered, saved and default models.
import { BYOK_PROVIDERS, getByokProviderMeta } from "@kestrovale/shared/byok/providers";
import type { ByokProviderMeta } from "@kestrovale/shared/byok/types";

import type { ByokProviderConfig } from "./byok-persistence";

export interface ByokPickerChoice {
  providers: ByokProviderMeta[];
  /** The active provider when it has a key, else the first provider with one. */
  provider: ByokProviderMeta | null;
  hasKey: boolean;
  models: string[];
  model: string | null;
}

/** Discovered models, the saved model and the default model, without repeats or blanks. */
export function byokModelOptions(meta: ByokProviderMeta, config: ByokProviderConfig | undefined): string[] {
  const options: string[] = [];
  for (const model of [...(config?.discoveredModels ?? []), config?.model, meta.defaultModel]) {
    if (model && !options.includes(model)) options.push(model);
  }
  return options;
}

export function byokPickerChoice(
  configs: Readonly<Record<string, ByokProviderConfig>>,
  activeProvider: string | null,
): ByokPickerChoice {
  const providers = BYOK_PROVIDERS.filter((p) => configs[p.id]?.hasKey === true);
  const active = providers.find((p) => p.id === activeProvider);
  const provider = active ?? providers[0] ?? null;
  if (provider === null) return { providers, provider, hasKey: false, models: [], model: null };
  const config = configs[provider.id];
  const models = byokModelOptions(provider, config);
  return {
    providers,
    provider,
    hasKey: config?.hasKey === true,
    models,
    model: config?.model || models[0] || provider.defaultModel || null,
  };
}

/** The model to save when `provider` becomes the picker's choice: its default, unless it has one saved. */
export function modelToSaveOnChoice(
  provider: string,
  configs: Readonly<Record<string, ByokProviderConfig>>,
): string | null {
  if (configs[provider]?.model) return null;
  return getByokProviderMeta(provider)?.defaultModel ?? null;
}
