import type { ContextUsage } from "@kestrovale/shared-ui";
import { create } from "zustand";

interface ContextUsageState {
  byConversation: Record<string, ContextUsage>;
  setForConversation: (conversationId: string, usage: ContextUsage) => void;
  reset: () => void;
}

/** The latest context-window report of each conversation, by conversation id. */
export const useContextUsageStore = create<ContextUsageState>()((set) => ({
  byConversation: {},
  setForConversation: (conversationId, usage) =>
    set((s) => ({ byConversation: { ...s.byConversation, [conversationId]: usage } })),
  reset: () => set({ byConversation: {} }),
}));
