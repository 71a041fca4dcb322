// Loads the managed provider list and the user's selection once per sign-in.
import { useEffect, useRef } from "react";

import { loadProviders } from "../lib/provider-selection";
import { useAuthStore } from "../stores/auth-store";
import { useProviderStore } from "../stores/provider-store";

export function useProviderModel(gatewayUrl: string): void {
  const signedIn = useAuthStore((s) => s.status === "signed_in");
  const accessToken = useAuthStore((s) => s.accessToken);
  const hydrated = useProviderStore((s) => s.hydrated);
  const loading = useProviderStore((s) => s.loading);
  // The session a load was started for. A failed load is not retried for the same session: it
  // would otherwise start again as soon as it cleared its loading flag, and never stop.
  const attempted = useRef<string | null>(null);

  useEffect(() => {
    if (!gatewayUrl || !signedIn || !accessToken) {
      attempted.current = null;
      return;
    }
    if (hydrated || loading) return;
    const session = `${gatewayUrl}\n${accessToken}`;
    if (attempted.current === session) return;
    attempted.current = session;
    void loadProviders(gatewayUrl, accessToken);
  }, [gatewayUrl, signedIn, accessToken, hydrated, loading]);
}
