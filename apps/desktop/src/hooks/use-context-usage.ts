import type { ContextUsage } from "@kestrovale/shared-ui";

import { useContextUsageStore } from "../stores/context-usage-store";

/** The latest context-window report of the conversation, or null before its first one. */
export function useContextUsage(conversationId: string | null | undefined): ContextUsage | null {
  return useContextUsageStore((s) =>
    conversationId === null || conversationId === undefined ? null : (s.byConversation[conversationId] ?? null),
  );
}
