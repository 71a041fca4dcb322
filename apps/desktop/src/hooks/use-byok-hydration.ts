// Loads the gateway's bring-your-own-key state into the store once per signed-in user, and clears
// that state whenever nobody is signed in.
import { isKnownByokProvider } from "@kestrovale/shared/byok/providers";
import { useEffect } from "react";

import { fetchAIPreferences, fetchStoredApiKeys, type UserAIPreferences } from "../lib/api-client";
import { useAuthStore } from "../stores/auth-store";
import { useByokStore } from "../stores/byok-store";

const SAAS_PREFERENCES: UserAIPreferences = { usageMode: "SAAS" };

/** Reads preferences and stored keys (each failure counting as the default) and hydrates the store. */
export async function loadByokState(gatewayUrl: string, accessToken: string, isCurrent: () => boolean): Promise<void> {
  const [preferences, keys] = await Promise.all([
    fetchAIPreferences(gatewayUrl, accessToken).catch(() => SAAS_PREFERENCES),
    fetchStoredApiKeys(gatewayUrl, accessToken).catch(() => []),
  ]);
  if (!isCurrent()) return;
  const configuredProviders = keys.map((k) => k.provider).filter(isKnownByokProvider);
  useByokStore.getState().hydrate({
    usageMode: preferences.usageMode === "BYOK" ? "BYOK" : "SAAS",
    configuredProviders,
    activeProvider: isKnownByokProvider(preferences.aiProvider) ? preferences.aiProvider : null,
    activeModel: preferences.aiModel ?? null,
  });
}

export function useByokHydration(gatewayUrl: string): void {
  const signedIn = useAuthStore((s) => s.status === "signed_in");
  const accessToken = useAuthStore((s) => s.accessToken);
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const hydrated = useByokStore((s) => s.hydrated);

  useEffect(() => {
    if (!signedIn || !accessToken || !gatewayUrl) {
      useByokStore.getState().resetRemoteState();
      return;
    }
    if (hydrated) return;
    let current = true;
    loadByokState(gatewayUrl, accessToken, () => current).catch((error: unknown) => {
      console.error("BYOK state hydration failed", error);
    });
    return () => {
      current = false;
    };
  }, [gatewayUrl, signedIn, accessToken, userId, hydrated]);
}
