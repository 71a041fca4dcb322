import { create } from "zustand";

export interface Workspace {
  path: string;
  name: string;
}

interface SessionState {
  /** False until `hydrate` has run. */
  hydrated: boolean;
  workspace: Workspace | null;
  /** Loads the current user's workspace settings; sets `hydrated`, also on failure. */
  hydrate: () => Promise<void>;
  setWorkspace: (workspace: Workspace | null) => void;
  reset: () => void;
}

export const useSessionStore = create<SessionState>()((set) => ({
  hydrated: false,
  workspace: null,
  // The stored workspace settings ("prefs.json") are read here once the store plug-in exists;
  // until then every start begins without a workspace.
  hydrate: async () => set({ hydrated: true }),
  setWorkspace: (workspace) => set({ workspace }),
  reset: () => set({ hydrated: false, workspace: null }),
}));
