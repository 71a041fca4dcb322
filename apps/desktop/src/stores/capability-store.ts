import { create } from "zustand";

import { isJsonObject } from "../lib/gateway/gateway-message";

/** Capability name to enabled: globally, for this client's role, and for the desktop itself. */
export interface FeatureProjection {
  global: Record<string, boolean>;
  role: Record<string, boolean>;
  client: Record<string, boolean>;
}

interface CapabilityData {
  /** A handshake acknowledgement has been applied. */
  hydrated: boolean;
  capabilities: string[];
  features: FeatureProjection;
}

interface CapabilityActions {
  hydrate: (input: { capabilities: readonly string[]; features?: FeatureProjection | null }) => void;
  reset: () => void;
  /** True when the desktop's own map enables `cap`. */
  has: (cap: string) => boolean;
}

const emptyProjection = (): FeatureProjection => ({ global: {}, role: {}, client: {} });

function booleanMap(value: unknown): Record<string, boolean> {
  if (!isJsonObject(value)) return {};
  const entries = Object.entries(value);
  if (!entries.every(([, v]) => typeof v === "boolean")) return {};
  return Object.fromEntries(entries) as Record<string, boolean>;
}

/** The acknowledgement's capability names: its non-empty strings, in order. */
export function readCapabilities(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.filter((v): v is string => typeof v === "string" && v !== "");
}

/** The feature projection of an acknowledgement, or null when "features" is not an object. */
export function readFeatureProjection(value: unknown): FeatureProjection | null {
  if (!isJsonObject(value)) return null;
  return { global: booleanMap(value.global), role: booleanMap(value.role), client: booleanMap(value.client) };
}

export const useCapabilityStore = create<CapabilityData & CapabilityActions>()((set, get) => ({
  hydrated: false,
  capabilities: [],
  features: emptyProjection(),
  hydrate: ({ capabilities, features }) =>
    set({ hydrated: true, capabilities: [...capabilities], features: features ?? emptyProjection() }),
  reset: () => set({ hydrated: false, capabilities: [], features: emptyProjection() }),
  has: (cap) => get().features.client[cap] === true,
}));
