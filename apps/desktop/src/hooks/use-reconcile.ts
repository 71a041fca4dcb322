// Runs the comparison of the gateway's skills with this device's lock file: on request, and once
// for each access token seen while the library tab is mounted.
import { useEffect, useRef } from "react";

import { failureText } from "../lib/app/error-text";
import { isNativeRuntime } from "../lib/api-client";
import { GATEWAY_HTTP } from "../lib/config";
import { libraryApi } from "../lib/library-api";
import { computeReconcile, EMPTY_SNAPSHOT, normalizeLocalManifest, type LocalManifestSnapshot } from "../lib/reconcile";
import { useAuthStore } from "../stores/auth-store";
import { useLibraryStore } from "../stores/library-store";
import { useReconcileStore } from "../stores/reconcile-store";
import { readLocalManifest } from "../types/native-ipc";

const RECONCILE_FAILED = "reconcile failed";

/** The lock file; a plain browser has none, so every gateway skill is missing there. */
async function localSnapshot(): Promise<LocalManifestSnapshot> {
  if (!isNativeRuntime()) return EMPTY_SNAPSHOT;
  return normalizeLocalManifest(await readLocalManifest());
}

/** One run with the current access token; does nothing while signed out. */
export async function runReconcile(): Promise<void> {
  const accessToken = useAuthStore.getState().accessToken;
  if (!accessToken) return;
  const store = useReconcileStore.getState();
  store.startRun();
  try {
    const [userSkills, local] = await Promise.all([libraryApi.installed(GATEWAY_HTTP, accessToken), localSnapshot()]);
    store.finishRun(computeReconcile(userSkills, local));
  } catch (error) {
    store.failRun(failureText(error, RECONCILE_FAILED));
  }
}

export function useReconcile(): { run: () => Promise<void> } {
  return { run: runReconcile };
}

/**
 * Runs reconcile when mounted with a token and again whenever the token changes to another one
 * (a different user or a refreshed token). Signing out forgets the token, so signing in again
 * with the same one runs again.
 */
export function useStartupReconcile(): void {
  const accessToken = useAuthStore((s) => s.accessToken);
  const lastToken = useRef<string | null>(null);
  useEffect(() => {
    if (!accessToken) {
      lastToken.current = null;
      return;
    }
    if (accessToken === lastToken.current) return;
    lastToken.current = accessToken;
    void runReconcile();
  }, [accessToken]);
}

/** The tab's answer to the banner's "Review": one named skill goes into the search box. */
export function reviewReconcileFindings(slugs: string[]): void {
  const [only] = slugs;
  if (slugs.length === 1 && only !== undefined) useLibraryStore.getState().setSearchQuery(only);
}
