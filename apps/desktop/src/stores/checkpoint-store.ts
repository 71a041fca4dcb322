// The gateway's named checkpoints of single workspace files, as the gateway last reported them.
// The desktop never changes the list on its own: each change is the gateway's answer to a request.
import { create } from "zustand";

export interface CheckpointEntry {
  id: string;
  workspaceId: string;
  /** The file's path as the user typed it, relative to the workspace. */
  fileUri: string;
  /** Milliseconds since the epoch. */
  createdAt: number;
  createdBy: string;
  name?: string;
  reverted?: boolean;
  revertedAt?: number;
}

interface CheckpointData {
  /** In order of arrival; the panel sorts for display. */
  checkpoints: CheckpointEntry[];
}

interface CheckpointActions {
  /** Overlays a known entry (its fields missing from `entry`, such as `reverted`, survive) or appends. */
  upsert: (entry: CheckpointEntry) => void;
  replaceAll: (entries: CheckpointEntry[]) => void;
  remove: (id: string) => void;
  markReverted: (id: string, at: number) => void;
  reset: () => void;
}

const initialData: CheckpointData = { checkpoints: [] };

export const useCheckpointStore = create<CheckpointData & CheckpointActions>()((set) => ({
  ...initialData,
  upsert: (entry) =>
    set((s) =>
      s.checkpoints.some((c) => c.id === entry.id)
        ? { checkpoints: s.checkpoints.map((c) => (c.id === entry.id ? { ...c, ...entry } : c)) }
        : { checkpoints: [...s.checkpoints, entry] },
    ),
  replaceAll: (entries) => set({ checkpoints: [...entries] }),
  remove: (id) => set((s) => ({ checkpoints: s.checkpoints.filter((c) => c.id !== id) })),
  markReverted: (id, at) =>
    set((s) => ({
      checkpoints: s.checkpoints.map((c) => (c.id === id ? { ...c, reverted: true, revertedAt: at } : c)),
    })),
  reset: () => set({ ...initialData }),
}));
