import { create } from "zustand";

/** One entry of the activity feed: what the agent did or is doing, stamped on arrival. */
export interface ActivityItem {
  id: string;
  kind: string;
  title: string;
  status?: string;
  ts: number;
}

interface ActivityState {
  items: ActivityItem[];
  addItem: (item: ActivityItem) => void;
  reset: () => void;
}

export const useActivityStore = create<ActivityState>()((set) => ({
  items: [],
  addItem: (item) => set((s) => ({ items: [...s.items.filter((i) => i.id !== item.id), item] })),
  reset: () => set({ items: [] }),
}));
