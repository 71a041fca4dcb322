import { useEffect } from "react";

import { APP_VERSION, UPDATE_MANIFEST_URL } from "../lib/config";
import { fetchManifestFresh } from "../lib/update-checker";
import { useUpdateStore } from "../stores/update-store";

export const UPDATE_CHECK_INTERVAL_MS = 14_400_000;

/**
 * Checks for a newer release at mount and every 4 hours while mounted. A failed check changes
 * nothing; a check still in flight at unmount finishes, and its result is dropped.
 */
export function useUpdateCheck(): void {
  useEffect(() => {
    let mounted = true;
    const check = async () => {
      const manifest = await fetchManifestFresh(UPDATE_MANIFEST_URL);
      if (manifest === null || !mounted) return;
      const store = useUpdateStore.getState();
      store.setManifest(manifest, APP_VERSION);
      store.markCheckedAt(new Date().toISOString());
    };
    void check();
    const timer = window.setInterval(() => void check(), UPDATE_CHECK_INTERVAL_MS);
    return () => {
      mounted = false;
      window.clearInterval(timer);
    };
  }, []);
}
