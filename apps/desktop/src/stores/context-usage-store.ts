import { create } from "zustand";

/** How full the model's context window is for one conversation, as the gateway reports it. */
export interface ContextUsage {
  usedTokens: number;
  budgetTokens: number;
  percent: number;
  model: string;
  provider: string;
  state: string;
  segments: { systemPrompt: number; tools: number; history: number; currentTurn: number };
  policy?: unknown;
}

interface ContextUsageState {
  byConversation: Record<string, ContextUsage>;
  setForConversation: (conversationId: string, usage: ContextUsage) => void;
  reset: () => void;
}

export const useContextUsageStore = create<ContextUsageState>()((set) => ({
  byConversation: {},
  setForConversation: (conversationId, usage) =>
    set((s) => ({ byConversation: { ...s.byConversation, [conversationId]: usage } })),
  reset: () => set({ byConversation: {} }),
}));
