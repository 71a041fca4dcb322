// The gateway's custom modes as this desktop knows them, the active one, and the AI generation of
// a new mode. Emptied by the workspace-scoped reset; the list is asked for again per connection.
import { create } from "zustand";

import type { CustomModeDefinition, CustomModeDraft, GeneratedCustomModeUsage } from "../lib/custom-modes";

interface CustomModesData {
  /** False until the first list arrived. */
  hydrated: boolean;
  loading: boolean;
  switching: boolean;
  generating: boolean;
  error: string | null;
  /** In the gateway's order, new ones appended. */
  modes: CustomModeDefinition[];
  activeModeId: string | null;
  generatedDraft: CustomModeDraft | null;
  generatedUsage: GeneratedCustomModeUsage | null;
}

interface CustomModesActions {
  replaceModes: (modes: CustomModeDefinition[]) => void;
  upsertMode: (mode: CustomModeDefinition) => void;
  removeMode: (id: string) => void;
  activateMode: (mode: CustomModeDefinition | null) => void;
  setGeneratedDraft: (draft: CustomModeDraft, usage: GeneratedCustomModeUsage | null) => void;
  clearGeneratedDraft: () => void;
  clearActiveMode: () => void;
  setLoading: (loading: boolean) => void;
  setSwitching: (switching: boolean) => void;
  setGenerating: (generating: boolean) => void;
  setError: (error: string | null) => void;
  reset: () => void;
}

const initialData: CustomModesData = {
  hydrated: false,
  loading: false,
  switching: false,
  generating: false,
  error: null,
  modes: [],
  activeModeId: null,
  generatedDraft: null,
  generatedUsage: null,
};

const upserted = (modes: CustomModeDefinition[], mode: CustomModeDefinition) =>
  modes.some((m) => m.id === mode.id) ? modes.map((m) => (m.id === mode.id ? mode : m)) : [...modes, mode];

export const useCustomModesStore = create<CustomModesData & CustomModesActions>()((set) => ({
  ...initialData,

  replaceModes: (modes) =>
    set((s) => ({
      hydrated: true,
      loading: false,
      error: null,
      modes,
      activeModeId: modes.some((m) => m.id === s.activeModeId) ? s.activeModeId : null,
    })),
  upsertMode: (mode) => set((s) => ({ modes: upserted(s.modes, mode) })),
  removeMode: (id) =>
    set((s) => ({
      modes: s.modes.filter((m) => m.id !== id),
      activeModeId: s.activeModeId === id ? null : s.activeModeId,
    })),
  activateMode: (mode) =>
    set((s) =>
      mode === null
        ? { switching: false, error: null, activeModeId: null }
        : { switching: false, error: null, activeModeId: mode.id, modes: upserted(s.modes, mode) },
    ),
  setGeneratedDraft: (generatedDraft, generatedUsage) =>
    set({ generating: false, error: null, generatedDraft, generatedUsage }),
  clearGeneratedDraft: () => set({ generating: false, generatedDraft: null, generatedUsage: null }),
  clearActiveMode: () => set({ activeModeId: null, switching: false, error: null }),
  setLoading: (loading) => set({ loading }),
  setSwitching: (switching) => set({ switching }),
  setGenerating: (generating) => set({ generating }),
  setError: (error) => set({ error }),
  reset: () => set({ ...initialData }),
}));

/** The active mode's record, or null. */
export function selectActiveCustomMode(state: CustomModesData): CustomModeDefinition | null {
  return state.modes.find((m) => m.id === state.activeModeId) ?? null;
}
