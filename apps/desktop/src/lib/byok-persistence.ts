// The local part of the bring-your-own-key settings, kept in the webview's local storage so that
// the active provider and each provider's endpoint and model survive restarts. Keys, masked
// previews, has-key flags, the usage mode and health results are the gateway's and never stored
// here. What is read back is checked field by field: the entry may have been written by another
// version or edited by hand.
import { isKnownByokProvider } from "@kestrovale/shared/byok/providers";

import { isJsonObject } from "./gateway/gateway-message";

export const BYOK_STORAGE_KEY = "kestrovale.desktop.byok.v1";
const MAX_DISCOVERED_MODELS = 200;

/** One provider's settings as the store holds them. */
export interface ByokProviderConfig {
  /** Mirrored from the gateway. */
  hasKey: boolean;
  /** The gateway's masked preview of the stored key. */
  masked?: string;
  baseUrl?: string;
  customHeaders?: Record<string, string>;
  model?: string;
  discoveredModels?: string[];
}

export interface PersistedByokState {
  activeProvider: string | null;
  configs: Record<string, ByokProviderConfig>;
}

type LocalConfig = Pick<ByokProviderConfig, "baseUrl" | "customHeaders" | "model" | "discoveredModels">;

function trimmedText(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  return trimmed === "" ? undefined : trimmed;
}

/** Texts, trimmed, without blanks or repeats, at most 200. */
function readDiscoveredModels(value: unknown): string[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const models: string[] = [];
  for (const entry of value) {
    const model = trimmedText(entry);
    if (model !== undefined && !models.includes(model)) models.push(model);
    if (models.length === MAX_DISCOVERED_MODELS) break;
  }
  return models.length > 0 ? models : undefined;
}

/** Headers only as an object of text values with non-blank names. */
export function readCustomHeaders(value: unknown): Record<string, string> | undefined {
  if (!isJsonObject(value)) return undefined;
  const headers: Record<string, string> = {};
  for (const [name, text] of Object.entries(value)) {
    if (name.trim() === "" || typeof text !== "string") return undefined;
    headers[name] = text;
  }
  return Object.keys(headers).length > 0 ? headers : undefined;
}

function readLocalConfig(value: unknown): LocalConfig {
  const stored = isJsonObject(value) ? value : {};
  const config: LocalConfig = {};
  const baseUrl = trimmedText(stored.baseUrl);
  const customHeaders = readCustomHeaders(stored.customHeaders);
  const model = trimmedText(stored.model);
  const discoveredModels = readDiscoveredModels(stored.discoveredModels);
  if (baseUrl !== undefined) config.baseUrl = baseUrl;
  if (customHeaders !== undefined) config.customHeaders = customHeaders;
  if (model !== undefined) config.model = model;
  if (discoveredModels !== undefined) config.discoveredModels = discoveredModels;
  return config;
}

/** The state stored in `text`: known providers only, every key flag false; anything unreadable is empty. */
export function parsePersistedByok(text: string | null): PersistedByokState {
  let stored: unknown;
  try {
    stored = text === null ? undefined : JSON.parse(text);
  } catch {
    stored = undefined;
  }
  if (!isJsonObject(stored)) return { activeProvider: null, configs: {} };
  const configs: Record<string, ByokProviderConfig> = {};
  for (const [provider, value] of Object.entries(isJsonObject(stored.configs) ? stored.configs : {})) {
    if (!isKnownByokProvider(provider)) continue;
    const local = readLocalConfig(value);
    if (Object.keys(local).length > 0) configs[provider] = { hasKey: false, ...local };
  }
  const activeProvider = isKnownByokProvider(stored.activeProvider) ? stored.activeProvider : null;
  return { activeProvider, configs };
}

/** The entry for `state`: each provider with at least one non-empty local field. */
export function serializePersistedByok(state: PersistedByokState): string {
  const configs: Record<string, LocalConfig> = {};
  for (const [provider, config] of Object.entries(state.configs)) {
    const local: LocalConfig = {};
    if (config.baseUrl) local.baseUrl = config.baseUrl;
    if (config.customHeaders !== undefined && Object.keys(config.customHeaders).length > 0) {
      local.customHeaders = config.customHeaders;
    }
    if (config.model) local.model = config.model;
    if (config.discoveredModels !== undefined && config.discoveredModels.length > 0) {
      local.discoveredModels = config.discoveredModels;
    }
    if (Object.keys(local).length > 0) configs[provider] = local;
  }
  return JSON.stringify({ activeProvider: state.activeProvider, configs });
}

// Local storage can be missing or refuse to write (quota, private mode); the settings then live
// only as long as the page.

export function loadPersistedByok(): PersistedByokState {
  try {
    return parsePersistedByok(globalThis.localStorage?.getItem(BYOK_STORAGE_KEY) ?? null);
  } catch {
    return { activeProvider: null, configs: {} };
  }
}

export function savePersistedByok(state: PersistedByokState): void {
  try {
    globalThis.localStorage?.setItem(BYOK_STORAGE_KEY, serializePersistedByok(state));
  } catch {
    // Not persisted; see above.
  }
}

export function clearPersistedByok(): void {
  try {
    globalThis.localStorage?.removeItem(BYOK_STORAGE_KEY);
  } catch {
    // Nothing stored that could be removed.
  }
}
