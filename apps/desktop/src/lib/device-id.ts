// The desktop's device identifier: "desktop-" and a random UUID, created on first use in
// "prefs.json" (global, not per user) and kept for good.
import { loadStore } from "./app/plugin-store";
import { readText } from "./gateway/gateway-message";

const PREFS_FILE = "prefs.json";
const DEVICE_ID_KEY = "deviceId";

let cached: string | null = null;

export async function getOrCreateDeviceId(): Promise<string> {
  if (cached !== null) return cached;
  const prefs = await loadStore(PREFS_FILE);
  const stored = await prefs.get(DEVICE_ID_KEY);
  let id = readText(stored);
  if (id === null) {
    id = `desktop-${crypto.randomUUID()}`;
    await prefs.set(DEVICE_ID_KEY, id);
    await prefs.save();
  }
  cached = id;
  return id;
}

/** Forgets the cached identifier, as a page reload does. */
export function forgetDeviceIdForTesting(): void {
  cached = null;
}
