import { useCallback, useEffect, useRef } from "react";

import { sendWorkspaceRuntimeMessage } from "../lib/gateway/gateway-send";
import { buildPreflightRequest } from "../lib/outgoing-messages";
import { useZaduviruvStore } from "../stores/zaduviruv-store";

/** How long the text must rest before an estimate is asked for. */
export const PREFLIGHT_DEBOUNCE_MS = 1_500;
/** Shorter texts (after trimming) are not estimated. */
export const PREFLIGHT_MIN_CHARS = 5;

/**
 * Asks the gateway for a cost estimate of the text being typed, once the text has rested for a
 * moment. `conversationId` is empty before the first message of a new conversation.
 */
export function useZaduviruvPreflight(conversationId: string): { onPromptChange: (text: string) => void } {
  const active = useZaduviruvStore((s) => s.enabled && s.backgroundEstimation);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancel = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  // A change of conversation, switching the estimates off, or unmounting drops the pending one.
  useEffect(() => cancel, [conversationId, active, cancel]);

  const onPromptChange = useCallback(
    (text: string) => {
      cancel();
      const { enabled, backgroundEstimation } = useZaduviruvStore.getState();
      if (!enabled || !backgroundEstimation || text.trim().length < PREFLIGHT_MIN_CHARS) return;
      timer.current = setTimeout(() => {
        timer.current = null;
        sendWorkspaceRuntimeMessage(buildPreflightRequest({ conversationId, prompt: text })).catch(() => {});
      }, PREFLIGHT_DEBOUNCE_MS);
    },
    [cancel, conversationId],
  );

  return { onPromptChange };
}
