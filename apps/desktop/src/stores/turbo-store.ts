// What the gateway last said about its turbo mode. The desktop only records it: the gateway
// auto-approves by itself and sends the resulting tool calls as pre-approved.
import { create } from "zustand";

export interface TurboModeConfig {
  enabled?: boolean;
  autoApproveRead?: boolean;
  autoApproveWrite?: boolean;
  autoApproveExecute?: boolean;
  autoApproveBrowser?: boolean;
  autoApproveMcp?: boolean;
  safeCommandsOnly?: boolean;
  maxFileSize?: number;
  excludedPaths?: string[];
}

export interface TurboNote {
  at: number;
  summary?: string;
}

interface TurboData {
  hydrated: boolean;
  enabled: boolean;
  config: TurboModeConfig | null;
  lastAutoApproved: TurboNote | null;
  lastBlocked: TurboNote | null;
}

interface TurboActions {
  hydrate: (enabled: boolean, config: TurboModeConfig | null) => void;
  applyConfig: (config: TurboModeConfig | null, enabled?: boolean) => void;
  noteAutoApproved: (summary?: string) => void;
  noteBlocked: (summary?: string) => void;
  reset: () => void;
}

const initialData: TurboData = {
  hydrated: false,
  enabled: false,
  config: null,
  lastAutoApproved: null,
  lastBlocked: null,
};

const note = (summary?: string): TurboNote =>
  summary === undefined ? { at: Date.now() } : { at: Date.now(), summary };

export const useTurboStore = create<TurboData & TurboActions>()((set) => ({
  ...initialData,
  hydrate: (enabled, config) => set({ hydrated: true, enabled, config }),
  applyConfig: (config, enabled) =>
    set((s) => ({
      hydrated: true,
      config,
      enabled:
        typeof enabled === "boolean" ? enabled : typeof config?.enabled === "boolean" ? config.enabled : s.enabled,
    })),
  noteAutoApproved: (summary) => set({ lastAutoApproved: note(summary) }),
  noteBlocked: (summary) => set({ lastBlocked: note(summary) }),
  reset: () => set({ ...initialData }),
}));
