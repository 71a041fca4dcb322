// The cost controls' preferences on the gateway: read once when the frame mounts, written one key
// at a time as the user changes them.
import { useAuthStore } from "../stores/auth-store";
import { useZaduviruvStore, type ZaduviruvPreferences } from "../stores/zaduviruv-store";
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

/** The preference fields typed as amounts, which change with every keystroke. */
export type AmountField = "costThresholdCents" | "sessionCapCents" | "dailyCapCents";

interface AmountSaves {
  /** The value the gateway holds: the last one it took, else the value before these saves. */
  held: number | null;
  /** The latest value typed while a save was on its way; it is saved next. */
  waiting: { value: number | null } | null;
  onFailed: (error: unknown) => void;
}

// The fields with a save on its way. The gateway may apply two writes of one key in either order,
// so a field has at most one save in flight; the last one sent always carries the latest value.
const amountSaves = new Map<AmountField, AmountSaves>();

/**
 * Saves an amount the store already shows; `before` is the value it replaced. While a save of the
 * field is on its way the value waits, replacing any value already waiting, and is sent once that
 * save is answered. A failed save drops the waiting value, puts the field back to the value the
 * gateway holds and calls `onFailed`.
 */
export function saveAmountPreference(
  field: AmountField,
  value: number | null,
  before: number | null,
  onFailed: (error: unknown) => void,
): void {
  const running = amountSaves.get(field);
  if (running !== undefined) {
    running.waiting = { value };
    running.onFailed = onFailed;
    return;
  }
  const saves: AmountSaves = { held: before, waiting: null, onFailed };
  amountSaves.set(field, saves);
  sendAmount(field, value, saves);
}

function sendAmount(field: AmountField, value: number | null, saves: AmountSaves): void {
  persistZaduviruvPreference(field, value).then(
    () => {
      saves.held = value;
      const next = saves.waiting;
      saves.waiting = null;
      // A value typed back to what the gateway now holds needs no write.
      if (next === null || next.value === value) amountSaves.delete(field);
      else sendAmount(field, next.value, saves);
    },
    (error: unknown) => {
      amountSaves.delete(field);
      useZaduviruvStore.getState().setPreferences({ [field]: saves.held });
      saves.onFailed(error);
    },
  );
}
