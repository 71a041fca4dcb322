// The managed provider and model selection: the gateway's provider list and the pair the user
// picked from it, which the gateway keeps as the user's preference. Not persisted here.
import { create } from "zustand";

import type { ProviderInfo } from "../lib/api-client";

export interface ProviderSelection {
  provider: string | null;
  model: string | null;
}

interface ProviderData {
  hydrated: boolean;
  providers: ProviderInfo[];
  selectedProvider: string | null;
  selectedModel: string | null;
  loading: boolean;
  switching: boolean;
  error: string | null;
}

interface ProviderActions {
  hydrate: (providers: ProviderInfo[], preferred: { provider?: string | null; model?: string | null }) => void;
  selectProvider: (provider: string) => void;
  selectModel: (model: string) => void;
  applyRemoteSelection: (provider: string | null, model: string | null) => void;
  setLoading: (loading: boolean) => void;
  setSwitching: (switching: boolean) => void;
  setError: (error: string | null) => void;
  reset: () => void;
}

export type ProviderState = ProviderData & ProviderActions;

const initialData: ProviderData = {
  hydrated: false,
  providers: [],
  selectedProvider: null,
  selectedModel: null,
  loading: false,
  switching: false,
  error: null,
};

const offers = (provider: ProviderInfo, model: string | null | undefined) =>
  model !== null && model !== undefined && provider.models.some((m) => m.value === model);

/** `preferred` when `provider` lists it, else the provider's default model when listed, else its first. */
function modelOf(provider: ProviderInfo, preferred?: string | null): string | null {
  if (offers(provider, preferred)) return preferred ?? null;
  if (offers(provider, provider.defaultModel)) return provider.defaultModel;
  return provider.models[0]?.value ?? null;
}

/**
 * The selection for a preferred pair: the preferred provider when it is listed with models (even
 * a disabled one: the preference is the user's), else the first enabled provider with models,
 * else the first with models.
 */
export function resolveProviderSelection(
  providers: readonly ProviderInfo[],
  preferredProvider: string | null | undefined,
  preferredModel: string | null | undefined,
): ProviderSelection {
  const withModels = providers.filter((p) => p.models.length > 0);
  const fallback = withModels.find((p) => p.isEnabled) ?? withModels[0];
  const chosen = withModels.find((p) => p.provider === preferredProvider) ?? fallback;
  if (chosen === undefined) return { provider: null, model: null };
  return { provider: chosen.provider, model: modelOf(chosen, preferredModel) };
}

const selectionState = ({ provider, model }: ProviderSelection) => ({
  selectedProvider: provider,
  selectedModel: model,
});

export const useProviderStore = create<ProviderState>()((set) => ({
  ...initialData,

  hydrate: (providers, preferred) =>
    set({
      providers,
      ...selectionState(resolveProviderSelection(providers, preferred.provider, preferred.model)),
      hydrated: true,
      loading: false,
      switching: false,
      error: null,
    }),

  selectProvider: (id) =>
    set((s) => {
      const provider = s.providers.find((p) => p.provider === id);
      if (provider === undefined || provider.models.length === 0) return {};
      return { selectedProvider: id, selectedModel: modelOf(provider) };
    }),

  selectModel: (value) =>
    set((s) => {
      const provider = s.providers.find((p) => p.provider === s.selectedProvider);
      return provider !== undefined && offers(provider, value) ? { selectedModel: value } : {};
    }),

  applyRemoteSelection: (provider, model) =>
    set((s) => ({ ...selectionState(resolveProviderSelection(s.providers, provider, model)), error: null })),

  setLoading: (loading) => set({ loading }),
  setSwitching: (switching) => set({ switching }),
  setError: (error) => set({ error }),
  reset: () => set({ ...initialData }),
}));
