// Loads the managed provider list and the user's selection once per sign-in.
import { useEffect } from "react";

import { loadProviders } from "../lib/provider-selection";
import { useAuthStore } from "../stores/auth-store";
import { useProviderStore } from "../stores/provider-store";

export function useProviderModel(gatewayUrl: string): void {
  const signedIn = useAuthStore((s) => s.status === "signed_in");
  const accessToken = useAuthStore((s) => s.accessToken);
  const hydrated = useProviderStore((s) => s.hydrated);
  const loading = useProviderStore((s) => s.loading);

  useEffect(() => {
    if (!gatewayUrl || !signedIn || !accessToken || hydrated || loading) return;
    void loadProviders(gatewayUrl, accessToken);
  }, [gatewayUrl, signedIn, accessToken, hydrated, loading]);
}
