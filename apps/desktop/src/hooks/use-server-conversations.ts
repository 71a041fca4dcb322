import { useEffect } from "react";

import { fetchChatConversations } from "../lib/api-client";
import { GATEWAY_HTTP } from "../lib/config";
import { serverConversationRecords } from "../lib/session/server-conversations";
import { useAuthStore } from "../stores/auth-store";
import { useSessionStore } from "../stores/session-store";

const PAGE_SIZE = 50;

/**
 * Loads the user's desktop conversations from the gateway and merges them into the session
 * store, whenever a signed-in user's token or the store's hydration changes. A reply that comes
 * back after those changed again is dropped; a failure only reaches the console.
 */
export function useServerConversations(): void {
  const signedIn = useAuthStore((s) => s.status === "signed_in");
  const accessToken = useAuthStore((s) => s.accessToken);
  const hydrated = useSessionStore((s) => s.hydrated);

  useEffect(() => {
    if (!signedIn || accessToken === null || accessToken === "" || !hydrated) return;
    let current = true;
    fetchChatConversations(GATEWAY_HTTP, accessToken, PAGE_SIZE, "desktop")
      .then((reply) => {
        if (!current) return;
        const records = serverConversationRecords(reply.conversations, Date.now());
        useSessionStore.getState().mergeRemoteConversations(records);
      })
      .catch((error: unknown) => console.error("server conversation history load failed", error));
    return () => {
      current = false;
    };
  }, [signedIn, accessToken, hydrated]);
}
