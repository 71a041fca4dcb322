import { useEffect } from "react";

import { hydrateTimelineFromMessages } from "../lib/hydrate-timeline";
import { useSessionStore } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";

/**
 * Rebuilds the chat timeline from the session store's messages whenever a conversation is
 * selected, it has messages and the timeline is empty. The timeline is not persisted, so without
 * this the conversation that the session store reopens after a restart, a page reload or a new
 * sign-in would be listed in the sidebar but show as an empty chat.
 */
export function useTimelineRestore(): void {
  const conversationId = useSessionStore((s) => s.conversationId);
  const messages = useSessionStore((s) => s.messages);
  const timelineEmpty = useTimelineStore((s) => s.items.length === 0);

  useEffect(() => {
    if (conversationId === null || messages.length === 0 || !timelineEmpty) return;
    hydrateTimelineFromMessages(messages);
  }, [conversationId, messages, timelineEmpty]);
}
