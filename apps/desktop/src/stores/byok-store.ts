// The user's bring-your-own-key state. The gateway's part (hydrated, usage mode, which providers
// have a stored key, masked previews, model health) is loaded after sign-in and cleared on
// sign-out; the local part (active provider, each provider's base URL, headers, model and
// discovered models) lives in local storage and survives restarts.
import {
  buildByokRouting as routingFor,
  buildByokRoutingSignal as signalFor,
} from "@kestrovale/shared/byok/build-routing-signal";
import { isKnownByokProvider } from "@kestrovale/shared/byok/providers";
import type { ByokRouting, ByokSignal, ByokSnapshot, UsageMode } from "@kestrovale/shared/byok/types";
import { create } from "zustand";

import {
  clearPersistedByok,
  loadPersistedByok,
  savePersistedByok,
  type ByokProviderConfig,
} from "../lib/byok-persistence";
import type { ModelHealthStatus } from "../lib/byok-rpc";

export type { ByokProviderConfig } from "../lib/byok-persistence";

/** How long a model test result counts as current. */
export const MODEL_HEALTH_TTL_MS = 3_600_000;

export interface ModelHealthEntry {
  status: ModelHealthStatus;
  statusCode?: number;
  message?: string;
  /** Milliseconds since the epoch. */
  lastChecked: number;
}

export interface ByokHydration {
  usageMode: UsageMode;
  configuredProviders: readonly string[];
  activeProvider?: string | null;
  activeModel?: string | null;
}

interface ByokData {
  hydrated: boolean;
  usageMode: UsageMode;
  activeProvider: string | null;
  configs: Record<string, ByokProviderConfig>;
  /** By `modelHealthKey`. */
  modelHealth: Record<string, ModelHealthEntry>;
}

interface ByokActions {
  hydrate: (input: ByokHydration) => void;
  setUsageMode: (mode: UsageMode) => void;
  setActiveProvider: (provider: string) => void;
  setProviderConfig: (provider: string, patch: Partial<ByokProviderConfig>) => void;
  markKeyStored: (provider: string, masked?: string) => void;
  markKeyDeleted: (provider: string) => void;
  setModelHealth: (
    provider: string,
    model: string,
    entry: Omit<ModelHealthEntry, "lastChecked"> & { lastChecked?: number },
  ) => void;
  clearModelHealth: (provider: string, model?: string) => void;
  resetRemoteState: () => void;
  reset: () => void;
  buildByokRoutingSignal: (globalProvider: string | null, globalModel: string | null) => ByokSignal | null;
  buildByokRouting: (globalProvider: string | null, globalModel: string | null) => ByokRouting | undefined;
}

export type ByokState = ByokData & ByokActions;

export function modelHealthKey(provider: string, model: string): string {
  return `${provider}:${model}`;
}

export function isModelHealthFresh(entry: ModelHealthEntry, now = Date.now(), ttl = MODEL_HEALTH_TTL_MS): boolean {
  return now - entry.lastChecked < ttl;
}

const withoutProviderHealth = (health: Record<string, ModelHealthEntry>, provider: string) =>
  Object.fromEntries(Object.entries(health).filter(([key]) => !key.startsWith(`${provider}:`)));

function withoutMasked({ masked: _masked, ...config }: ByokProviderConfig): ByokProviderConfig {
  return config;
}

function snapshotOf(state: ByokData, globalProvider: string | null): ByokSnapshot {
  const snapshot: ByokSnapshot = {
    usageMode: state.usageMode,
    activeProvider: state.activeProvider ?? (isKnownByokProvider(globalProvider) ? globalProvider : null),
    hasKeyByProvider: {},
    modelByProvider: {},
    baseUrlByProvider: {},
    customHeadersByProvider: {},
  };
  for (const [provider, config] of Object.entries(state.configs)) {
    snapshot.hasKeyByProvider[provider] = config.hasKey;
    if (config.model) snapshot.modelByProvider[provider] = config.model;
    if (config.baseUrl) snapshot.baseUrlByProvider[provider] = config.baseUrl;
    if (config.customHeaders !== undefined) snapshot.customHeadersByProvider[provider] = config.customHeaders;
  }
  return snapshot;
}

const persisted = loadPersistedByok();

export const useByokStore = create<ByokState>()((set, get) => {
  const persist = () => {
    const { activeProvider, configs } = get();
    savePersistedByok({ activeProvider, configs });
  };

  const setProviderConfig = (provider: string, patch: Partial<ByokProviderConfig>) => {
    set((s) => ({
      configs: { ...s.configs, [provider]: { ...(s.configs[provider] ?? { hasKey: false }), ...patch } },
    }));
    persist();
  };

  return {
    hydrated: false,
    usageMode: "SAAS",
    activeProvider: persisted.activeProvider,
    configs: persisted.configs,
    modelHealth: {},

    hydrate: ({ usageMode, configuredProviders, activeProvider, activeModel }) => {
      set((s) => {
        const configs: Record<string, ByokProviderConfig> = {};
        for (const [provider, config] of Object.entries(s.configs)) configs[provider] = { ...config, hasKey: false };
        for (const provider of configuredProviders) {
          configs[provider] = { ...(configs[provider] ?? {}), hasKey: true };
        }
        return {
          hydrated: true,
          usageMode,
          configs,
          activeProvider: activeProvider || s.activeProvider || configuredProviders[0] || null,
        };
      });
      if (activeProvider && activeModel) setProviderConfig(activeProvider, { model: activeModel });
      else persist();
    },

    setUsageMode: (usageMode) => set({ usageMode }),

    setActiveProvider: (provider) => {
      set((s) => ({
        activeProvider: provider,
        configs: s.configs[provider] === undefined ? { ...s.configs, [provider]: { hasKey: false } } : s.configs,
      }));
      persist();
    },

    setProviderConfig,

    markKeyStored: (provider, masked) =>
      set((s) => {
        const config: ByokProviderConfig = { ...(s.configs[provider] ?? { hasKey: false }), hasKey: true };
        if (masked !== undefined) config.masked = masked;
        return { configs: { ...s.configs, [provider]: config } };
      }),

    markKeyDeleted: (provider) =>
      set((s) => {
        const config = s.configs[provider];
        if (config === undefined) return {};
        return {
          configs: { ...s.configs, [provider]: { ...withoutMasked(config), hasKey: false } },
          modelHealth: withoutProviderHealth(s.modelHealth, provider),
        };
      }),

    setModelHealth: (provider, model, { status, statusCode, message, lastChecked }) =>
      set((s) => {
        const entry: ModelHealthEntry = { status, lastChecked: lastChecked ?? Date.now() };
        if (statusCode !== undefined) entry.statusCode = statusCode;
        if (message !== undefined) entry.message = message;
        return { modelHealth: { ...s.modelHealth, [modelHealthKey(provider, model)]: entry } };
      }),

    clearModelHealth: (provider, model) =>
      set((s) => {
        if (model === undefined) return { modelHealth: withoutProviderHealth(s.modelHealth, provider) };
        const { [modelHealthKey(provider, model)]: _dropped, ...rest } = s.modelHealth;
        return { modelHealth: rest };
      }),

    resetRemoteState: () =>
      set((s) => ({
        hydrated: false,
        usageMode: "SAAS",
        configs: Object.fromEntries(
          Object.entries(s.configs).map(([provider, config]) => [
            provider,
            { ...withoutMasked(config), hasKey: false },
          ]),
        ),
        modelHealth: {},
      })),

    reset: () => {
      clearPersistedByok();
      set({ hydrated: false, usageMode: "SAAS", activeProvider: null, configs: {}, modelHealth: {} });
    },

    buildByokRoutingSignal: (globalProvider, globalModel) =>
      signalFor(snapshotOf(get(), globalProvider), globalProvider, globalModel),

    buildByokRouting: (globalProvider, globalModel) =>
      routingFor(snapshotOf(get(), globalProvider), globalProvider, globalModel),
  };
});
