// Where the page keeps a refresh token: only in memory, and only in a plain browser (inside the
// desktop shell the native side holds it). Also removes what earlier versions left behind: an
// access token and a vault password in "prefs.json", and the refresh token inside the old vault.
import { pathPlugin, vaultPlugin } from "../types/native-ipc";
import { loadStore } from "./app/plugin-store";

const PREFS_FILE = "prefs.json";
const VAULT_SEED_KEY = "vaultSeed";
const LEGACY_ACCESS_TOKEN_KEY = "accessToken";
const VAULT_FILE = "vault.sealed";
const VAULT_CLIENT = "kestrovale-desktop-v1";
const VAULT_REFRESH_TOKEN_KEY = "refreshToken";

let refreshToken: string | null = null;

export function saveRefreshToken(token: string): void {
  refreshToken = token;
}

export function loadRefreshToken(): string | null {
  return refreshToken;
}

export function clearRefreshToken(): void {
  refreshToken = null;
}

const bytes = (text: string) => Array.from(new TextEncoder().encode(text));

async function removeVaultRefreshToken(seed: string): Promise<void> {
  const folder = await pathPlugin.resolveDirectory("appLocalData");
  const snapshotPath = await pathPlugin.join([folder, VAULT_FILE]);
  await vaultPlugin.initialize(snapshotPath, seed);
  const client = bytes(VAULT_CLIENT);
  try {
    await vaultPlugin.loadClient(snapshotPath, client);
  } catch {
    await vaultPlugin.createClient(snapshotPath, client);
  }
  await vaultPlugin.removeStoreRecord(snapshotPath, client, VAULT_REFRESH_TOKEN_KEY);
  await vaultPlugin.save(snapshotPath);
}

/**
 * Removes the legacy token artefacts. Rejects only when "prefs.json" cannot be loaded, changed or
 * saved; a missing, damaged or already cleaned vault is not a failure.
 */
export async function clearLegacyDesktopTokenArtifacts(): Promise<void> {
  const prefs = await loadStore(PREFS_FILE);
  const seed = await prefs.get<unknown>(VAULT_SEED_KEY);
  if (typeof seed === "string" && seed !== "") {
    await removeVaultRefreshToken(seed).catch(() => {});
  }
  await prefs.delete(LEGACY_ACCESS_TOKEN_KEY);
  await prefs.delete(VAULT_SEED_KEY);
  await prefs.save();
  clearRefreshToken();
}
