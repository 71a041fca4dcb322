import { create } from "zustand";

import { loadStore } from "../lib/app/plugin-store";
import { compareVersions } from "../lib/update-checker";
import type { UpdateManifest } from "../lib/update-manifest-schema";

export const UPDATES_FILE = "updates.json";

// The keys of "updates.json"; each holds a JSON string or null.
const PERSISTED_KEYS = ["lastNotifiedVersion", "skippedVersion", "lastCheckedAt"] as const;
type PersistedKey = (typeof PERSISTED_KEYS)[number];

export interface UpdateStoreState {
  /** The last manifest a check brought this run; not kept across restarts. */
  manifest: UpdateManifest | null;
  currentVersion: string;
  /** The version whose toast was shown. */
  lastNotifiedVersion: string | null;
  /** The version the user chose to skip. */
  skippedVersion: string | null;
  /** When the last check succeeded (ISO 8601, UTC); stored, never shown. */
  lastCheckedAt: string | null;
  /** Stores the manifest and the running version, first clearing a skip the running version reached. */
  setManifest: (manifest: UpdateManifest, currentVersion: string) => void;
  markCheckedAt: (isoTime: string) => void;
  /** The manifest's version counts as announced from now on. */
  markToastShown: () => void;
  skipVersion: (version: string | null) => void;
  /** A manifest newer than the running version, and not the skipped one. */
  hasUpdate: () => boolean;
}

type Persist = (key: PersistedKey, value: string | null) => void;

// Started without waiting: a failure leaves the value in memory, and the next write tries again.
const persistToUpdatesFile: Persist = (key, value) => {
  void (async () => {
    const file = await loadStore(UPDATES_FILE);
    await file.set(key, value);
    await file.save();
  })().catch(() => {});
};

const noPersist: Persist = () => {};

const asText = (value: unknown): string | null => (typeof value === "string" ? value : null);

/** An update store; `persist` writes each change of a kept key to "updates.json". */
export function createUpdateStore({ persist }: { persist: boolean }) {
  const write = persist ? persistToUpdatesFile : noPersist;
  return create<UpdateStoreState>()((set, get) => ({
    manifest: null,
    currentVersion: "0.0.0",
    lastNotifiedVersion: null,
    skippedVersion: null,
    lastCheckedAt: null,
    setManifest: (manifest, currentVersion) => {
      let skippedVersion = get().skippedVersion;
      // The user has reached the skipped version (or one of the two does not parse).
      if (skippedVersion !== null && compareVersions(currentVersion, skippedVersion) === 0) {
        skippedVersion = null;
        write("skippedVersion", null);
      }
      set({ manifest, currentVersion, skippedVersion });
    },
    markCheckedAt: (isoTime) => {
      set({ lastCheckedAt: isoTime });
      write("lastCheckedAt", isoTime);
    },
    markToastShown: () => {
      const version = get().manifest?.version ?? null;
      set({ lastNotifiedVersion: version });
      write("lastNotifiedVersion", version);
    },
    skipVersion: (version) => {
      set({ skippedVersion: version });
      write("skippedVersion", version);
    },
    hasUpdate: () => {
      const { manifest, skippedVersion, currentVersion } = get();
      return (
        manifest !== null &&
        manifest.version !== skippedVersion &&
        compareVersions(manifest.version, currentVersion) === 1
      );
    },
  }));
}

export type UpdateStore = ReturnType<typeof createUpdateStore>;

/**
 * Reads the kept keys of "updates.json" into `store`. They replace whatever the store holds when
 * the read lands; a failed read leaves the store as it is.
 */
export async function loadPersistedUpdateState(store: UpdateStore): Promise<void> {
  try {
    const file = await loadStore(UPDATES_FILE);
    const [lastNotifiedVersion, skippedVersion, lastCheckedAt] = await Promise.all(
      PERSISTED_KEYS.map(async (key) => asText(await file.get(key))),
    );
    store.setState({ lastNotifiedVersion, skippedVersion, lastCheckedAt });
  } catch {
    // The initial values stand.
  }
}

/** The page's update store; it has no reset, so a sign-out keeps what it knows. */
export const useUpdateStore = createUpdateStore({ persist: true });
void loadPersistedUpdateState(useUpdateStore);
