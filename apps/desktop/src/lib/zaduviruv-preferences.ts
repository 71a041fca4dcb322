// The cost controls' preferences on the gateway: read once when the frame mounts, written one key
// at a time as the user changes them.
import { useAuthStore } from "../stores/auth-store";
import type { ZaduviruvPreferences } from "../stores/zaduviruv-store";
import { isJsonObject, readNumber } from "./gateway/gateway-message";
import { GATEWAY_HTTP } from "./config";

/** The gateway's key of each preference field. */
export const PREFERENCE_KEYS = {
  enabled: "zaduviruvEnabled",
  mode: "zaduviruvMode",
  costThresholdCents: "zaduviruvCostThresholdCents",
  backgroundEstimation: "zaduviruvBackgroundEstimation",
  autoDetectEnabled: "zaduviruvAutoDetectEnabled",
  sessionCapCents: "zaduviruvSessionCapCents",
  dailyCapCents: "zaduviruvDailyCapCents",
  hardCapBehavior: "zaduviruvHardCapBehavior",
  guardianMode: "guardianMode",
  guardianBlockHighRisk: "guardianBlockHighRisk",
} as const satisfies Record<keyof ZaduviruvPreferences, string>;

const PREFERENCES_PATH = "/api/user/preferences";

const oneOf = <T extends string>(value: unknown, allowed: readonly T[]): T | undefined =>
  allowed.find((option) => option === value);
const bool = (value: unknown) => (typeof value === "boolean" ? value : undefined);

function cap(value: unknown): number | null | undefined {
  if (value === null) return null;
  const number = readNumber(value);
  return number !== null && number >= 0 ? Math.floor(number) : undefined;
}

/** The valid preference fields of a gateway preferences record (an envelope or the bare record). */
export function readZaduviruvPreferences(body: unknown): Partial<ZaduviruvPreferences> {
  const record = isJsonObject(body) && isJsonObject(body.data) ? body.data : body;
  if (!isJsonObject(record)) return {};
  const threshold = readNumber(record[PREFERENCE_KEYS.costThresholdCents]);
  const fields: Partial<ZaduviruvPreferences> = {
    enabled: bool(record[PREFERENCE_KEYS.enabled]),
    mode: oneOf(record[PREFERENCE_KEYS.mode], ["pilot", "pro", "off"] as const),
    costThresholdCents: threshold === null ? undefined : Math.max(0, Math.floor(threshold)),
    backgroundEstimation: bool(record[PREFERENCE_KEYS.backgroundEstimation]),
    autoDetectEnabled: bool(record[PREFERENCE_KEYS.autoDetectEnabled]),
    sessionCapCents: cap(record[PREFERENCE_KEYS.sessionCapCents]),
    dailyCapCents: cap(record[PREFERENCE_KEYS.dailyCapCents]),
    hardCapBehavior: oneOf(record[PREFERENCE_KEYS.hardCapBehavior], ["warn", "block"] as const),
    guardianMode: oneOf(record[PREFERENCE_KEYS.guardianMode], ["off", "rules-only", "rules+ai"] as const),
    guardianBlockHighRisk: bool(record[PREFERENCE_KEYS.guardianBlockHighRisk]),
  };
  return Object.fromEntries(
    Object.entries(fields).filter(([, value]) => value !== undefined),
  ) as Partial<ZaduviruvPreferences>;
}

/** The preferences stored on the gateway; null when the request fails or is refused. */
export async function fetchZaduviruvPreferences(
  accessToken: string,
  signal?: AbortSignal,
): Promise<Partial<ZaduviruvPreferences> | null> {
  try {
    const response = await fetch(`${GATEWAY_HTTP}${PREFERENCES_PATH}`, {
      headers: { Authorization: `Bearer ${accessToken}` },
      signal,
    });
    if (!response.ok) return null;
    return readZaduviruvPreferences(await response.json());
  } catch {
    return null;
  }
}

/**
 * Writes one preference to the gateway. Resolves false without a request when nobody is signed
 * in; rejects when the gateway refuses the write or cannot be reached.
 */
export async function persistZaduviruvPreference<K extends keyof ZaduviruvPreferences>(
  field: K,
  value: ZaduviruvPreferences[K],
): Promise<boolean> {
  const accessToken = useAuthStore.getState().accessToken;
  if (accessToken === null || accessToken === "") return false;
  const response = await fetch(`${GATEWAY_HTTP}${PREFERENCES_PATH}`, {
    method: "PUT",
    headers: { Authorization: `Bearer ${accessToken}`, "Content-Type": "application/json" },
    body: JSON.stringify({ [PREFERENCE_KEYS[field]]: value }),
  });
  if (!response.ok) throw new Error(`Failed to persist conductor preferences: HTTP ${response.status}`);
  return true;
}
