// Fetches the library's suggestions for the tab's context: on mount and whenever the context's
// content (or the token) changes, without waiting for the search text to rest.
import { useCallback, useEffect, useState } from "react";

import { GATEWAY_HTTP } from "../lib/config";
import { libraryApi } from "../lib/library-api";
import type { CapabilityRecommendationContext } from "../lib/skill-library-types";
import { useAuthStore } from "../stores/auth-store";
import { useLibraryStore } from "../stores/library-store";
import { errorMessage } from "./use-library";

export function useLibraryRecommendations(context: CapabilityRecommendationContext): {
  refreshRecommendations: () => Promise<void>;
} {
  const accessToken = useAuthStore((s) => s.accessToken);
  // The tab builds a new object on every render; only a change of content counts.
  const [current, setCurrent] = useState(context);
  if (JSON.stringify(current) !== JSON.stringify(context)) setCurrent(context);

  const refreshRecommendations = useCallback(async () => {
    if (!accessToken) return;
    const store = useLibraryStore.getState();
    store.setLoading(true);
    try {
      store.setRecommendations(await libraryApi.recommendations(current, GATEWAY_HTTP, accessToken));
      store.setError(null);
    } catch (error) {
      store.setError(errorMessage(error));
    } finally {
      store.setLoading(false);
    }
  }, [accessToken, current]);

  useEffect(() => {
    void refreshRecommendations();
  }, [refreshRecommendations]);

  return { refreshRecommendations };
}
