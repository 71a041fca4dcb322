import { useEffect } from "react";

import { sendWorkspaceRuntimeMessage } from "../lib/gateway/gateway-send";
import { buildSavingsRequest } from "../lib/outgoing-messages";
import { useZaduviruvStore } from "../stores/zaduviruv-store";

/**
 * Asks the gateway for the savings of the last `windowDays` days while the cost controls are on:
 * on mount and whenever the window changes. The summary arrives as a message into the store.
 */
export function useZaduviruvSavings(windowDays: 7 | 30): void {
  const enabled = useZaduviruvStore((s) => s.enabled);
  useEffect(() => {
    if (!enabled) return;
    const store = useZaduviruvStore.getState();
    store.setSavingsLoading(true);
    sendWorkspaceRuntimeMessage(buildSavingsRequest(windowDays)).catch(() =>
      useZaduviruvStore.getState().setSavingsLoading(false),
    );
  }, [enabled, windowDays]);
}
