import { useEffect, useRef } from "react";

import { fetchZaduviruvPreferences } from "../lib/zaduviruv-preferences";
import { useAuthStore } from "../stores/auth-store";
import { useZaduviruvStore } from "../stores/zaduviruv-store";

/**
 * Reads the cost controls' preferences from the gateway once per mount, as soon as a user is
 * signed in with an access token. A failed read leaves the store as it is; unmounting abandons
 * the request.
 */
export function useZaduviruvPreferencesHydration(): void {
  const signedIn = useAuthStore((s) => s.status === "signed_in");
  const accessToken = useAuthStore((s) => s.accessToken);
  const started = useRef(false);
  const controller = useRef<AbortController | null>(null);

  useEffect(() => {
    if (started.current || !signedIn || accessToken === null || accessToken === "") return;
    started.current = true;
    const abort = new AbortController();
    controller.current = abort;
    void fetchZaduviruvPreferences(accessToken, abort.signal).then((preferences) => {
      if (preferences !== null && !abort.signal.aborted) useZaduviruvStore.getState().setPreferences(preferences);
    });
  }, [signedIn, accessToken]);

  useEffect(() => () => controller.current?.abort(), []);
}
