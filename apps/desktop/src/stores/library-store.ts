import { create } from "zustand";

/** A skill the last answer activated, with the agent's reason. */
export interface SkillActivation {
  slug: string;
  reason: string;
}

export interface SkillManifestSummary {
  id: string;
  slug: string;
  name: string;
  description?: string;
}

export interface InstalledSkillRecord {
  id: string;
  installedTargets: string[];
}

export interface SkillUpdateRecord {
  userSkillId: string;
  newCommit?: string;
  changelogUrl?: string;
  detectedAt: number;
}

interface LibraryData {
  registryEntries: SkillManifestSummary[];
  /** Registry entry id to the gateway's installed record of it. */
  installedByEntryId: Record<string, InstalledSkillRecord>;
  skillUpdatesByUserSkillId: Record<string, SkillUpdateRecord>;
  /** The one message the library shows in its banner. */
  error: string | null;
  /** Counters whose change makes the library fetch again. */
  registryRefreshVersion: number;
  installedRefreshVersion: number;
  lastTurnActivations: SkillActivation[];
  /** Set when the library view is to open the skill editor. */
  editorRequested: boolean;
}

interface LibraryActions {
  setRegistryEntries: (entries: SkillManifestSummary[]) => void;
  markInstalled: (entryId: string, record: InstalledSkillRecord) => void;
  removeInstalled: (entryId: string) => void;
  markSkillUpdateAvailable: (
    userSkillId: string,
    update: { newCommit?: string; changelogUrl?: string; detectedAt?: number },
  ) => void;
  clearSkillUpdateAvailable: (userSkillId: string) => void;
  requestRegistryRefresh: () => void;
  requestInstalledRefresh: () => void;
  setError: (error: string | null) => void;
  setLastTurnActivations: (activations: SkillActivation[]) => void;
  requestEditor: () => void;
  clearEditorRequest: () => void;
}

function withoutKey<T>(record: Record<string, T>, key: string): Record<string, T> {
  const { [key]: _removed, ...rest } = record;
  return rest;
}

export const useLibraryStore = create<LibraryData & LibraryActions>()((set) => ({
  registryEntries: [],
  installedByEntryId: {},
  skillUpdatesByUserSkillId: {},
  error: null,
  registryRefreshVersion: 0,
  installedRefreshVersion: 0,
  lastTurnActivations: [],
  editorRequested: false,
  setRegistryEntries: (registryEntries) => set({ registryEntries: [...registryEntries] }),
  markInstalled: (entryId, record) =>
    set((s) => ({ installedByEntryId: { ...s.installedByEntryId, [entryId]: record } })),
  removeInstalled: (entryId) =>
    set((s) => {
      const userSkillId = s.installedByEntryId[entryId]?.id;
      return {
        installedByEntryId: withoutKey(s.installedByEntryId, entryId),
        skillUpdatesByUserSkillId:
          userSkillId === undefined
            ? s.skillUpdatesByUserSkillId
            : withoutKey(s.skillUpdatesByUserSkillId, userSkillId),
      };
    }),
  markSkillUpdateAvailable: (userSkillId, { newCommit, changelogUrl, detectedAt }) =>
    set((s) => {
      const record: SkillUpdateRecord = { userSkillId, detectedAt: detectedAt ?? Date.now() };
      if (newCommit !== undefined) record.newCommit = newCommit;
      if (changelogUrl !== undefined) record.changelogUrl = changelogUrl;
      return { skillUpdatesByUserSkillId: { ...s.skillUpdatesByUserSkillId, [userSkillId]: record } };
    }),
  clearSkillUpdateAvailable: (userSkillId) =>
    set((s) => ({ skillUpdatesByUserSkillId: withoutKey(s.skillUpdatesByUserSkillId, userSkillId) })),
  requestRegistryRefresh: () => set((s) => ({ registryRefreshVersion: s.registryRefreshVersion + 1 })),
  requestInstalledRefresh: () => set((s) => ({ installedRefreshVersion: s.installedRefreshVersion + 1 })),
  setError: (error) => set({ error }),
  setLastTurnActivations: (activations) => set({ lastTurnActivations: [...activations] }),
  requestEditor: () => set({ editorRequested: true }),
  clearEditorRequest: () => set({ editorRequested: false }),
}));
