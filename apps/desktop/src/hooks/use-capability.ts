import { useCapabilityStore } from "../stores/capability-store";

export interface CapabilityAvailability {
  available: boolean;
  reason?: string;
}

/** Whether the gateway enabled `cap` for this desktop, with the reason when it did not. */
export function capabilityAvailability(hydrated: boolean, enabled: boolean, cap: string): CapabilityAvailability {
  if (!hydrated) return { available: false, reason: "waiting for handshake" };
  if (!enabled) return { available: false, reason: `capability '${cap}' not enabled for desktop` };
  return { available: true };
}

export function useCapability(cap: string): CapabilityAvailability {
  const hydrated = useCapabilityStore((s) => s.hydrated);
  const enabled = useCapabilityStore((s) => s.features.client[cap] === true);
  return capabilityAvailability(hydrated, enabled, cap);
}
