// Everything the library screens show: search text and filters, the catalogue as last fetched,
// the gateway's installed records, the user's own skills, upstream updates, the detail drawer, one
// loading flag and one message slot. Kept in memory only; every action replaces the maps and lists
// it changes, so selectors see the change.
import { create } from "zustand";

import type {
  CapabilityRecommendation,
  InstallTarget,
  SkillManifest,
  TrustTier,
  UserSkill,
} from "../lib/skill-library-types";

/** A skill the last answer activated, with the agent's reason. */
export interface SkillActivation {
  slug: string;
  reason: string;
}

export interface LibraryFilters {
  trustTier?: TrustTier;
  targets: InstallTarget[];
  category?: string;
  includeCommunity: boolean;
}

/** The gateway's installed record of a registry skill. */
export interface InstalledRecord {
  /** The user skill id. */
  id: string;
  /** As the gateway records them: they may name agents this desktop does not know. */
  installedTargets: string[];
}

export interface SkillUpdateRecord {
  userSkillId: string;
  newCommit?: string;
  changelogUrl?: string;
  /** Milliseconds since the epoch. */
  detectedAt: number;
}

interface LibraryData {
  searchQuery: string;
  filters: LibraryFilters;
  registryEntries: SkillManifest[];
  recommendations: CapabilityRecommendation[];
  /** Registry entry id to the gateway's installed record of it. */
  installedByEntryId: Record<string, InstalledRecord>;
  skillUpdatesByUserSkillId: Record<string, SkillUpdateRecord>;
  /** The user's own skills, which have no registry entry. */
  localSkills: UserSkill[];
  detailDrawerEntryId: string | null;
  /** A catalogue or recommendations fetch is running. */
  isLoading: boolean;
  /** The one message the library shows in its banner. */
  error: string | null;
  /** Counters whose change makes the library fetch again. */
  registryRefreshVersion: number;
  installedRefreshVersion: number;
  /** How many catalogue refreshes have started. */
  refreshStarts: number;
  /**
   * The refresh (by its start number) up to which a successful refresh leaves the message slot as
   * it is: the one a flow asked for after putting a message there that must outlast it. Refreshes
   * that started before it end with older data and leave the message too.
   */
  errorKeptUntilRefresh: number | null;
  lastTurnActivations: SkillActivation[];
  /** Set when the library view is to open the skill editor. */
  editorRequested: boolean;
}

interface LibraryActions {
  setSearchQuery: (q: string) => void;
  setTrustTierFilter: (tier: TrustTier | undefined) => void;
  toggleTargetFilter: (target: InstallTarget) => void;
  setCategoryFilter: (category: string | undefined) => void;
  setIncludeCommunity: (includeCommunity: boolean) => void;
  setRegistryEntries: (entries: SkillManifest[]) => void;
  setRecommendations: (recommendations: CapabilityRecommendation[]) => void;
  setLocalSkills: (skills: UserSkill[]) => void;
  /** Replaces every installed record; update entries of user skills no longer installed go. */
  replaceInstalled: (list: { entryId: string; userSkill: UserSkill }[]) => void;
  markInstalled: (entryId: string, record: InstalledRecord) => void;
  removeInstalled: (entryId: string) => void;
  upsertLocalSkill: (skill: UserSkill) => void;
  removeLocalSkill: (userSkillId: string) => void;
  markSkillUpdateAvailable: (
    userSkillId: string,
    update: { newCommit?: string; changelogUrl?: string; detectedAt?: number },
  ) => void;
  clearSkillUpdateAvailable: (userSkillId: string) => void;
  requestRegistryRefresh: () => void;
  requestInstalledRefresh: () => void;
  /**
   * Requests an installed refresh that leaves `message` in the slot when it succeeds; a refresh
   * after it, or anything that sets the slot, clears it as usual.
   */
  requestInstalledRefreshKeeping: (message: string) => void;
  /** Notes the start of a catalogue refresh; answers its start number. */
  startRefresh: () => number;
  /** The successful end of the refresh `started`: clears the slot unless it is kept through it. */
  finishRefresh: (started: number) => void;
  openDetail: (entryId: string) => void;
  closeDetail: () => void;
  setLoading: (isLoading: boolean) => void;
  setError: (error: string | null) => void;
  setLastTurnActivations: (activations: SkillActivation[]) => void;
  requestEditor: () => void;
  /** Answers whether the editor was requested, and clears the request. */
  consumeEditorRequest: () => boolean;
}

function withoutKey<T>(record: Record<string, T>, key: string): Record<string, T> {
  const { [key]: _removed, ...rest } = record;
  return rest;
}

const initialData: LibraryData = {
  searchQuery: "",
  filters: { targets: [], includeCommunity: false },
  registryEntries: [],
  recommendations: [],
  installedByEntryId: {},
  skillUpdatesByUserSkillId: {},
  localSkills: [],
  detailDrawerEntryId: null,
  isLoading: false,
  error: null,
  registryRefreshVersion: 0,
  installedRefreshVersion: 0,
  refreshStarts: 0,
  errorKeptUntilRefresh: null,
  lastTurnActivations: [],
  editorRequested: false,
};

export const useLibraryStore = create<LibraryData & LibraryActions>()((set, get) => ({
  ...initialData,
  setSearchQuery: (searchQuery) => set({ searchQuery }),
  setTrustTierFilter: (trustTier) => set((s) => ({ filters: { ...s.filters, trustTier } })),
  toggleTargetFilter: (target) =>
    set((s) => {
      const targets = s.filters.targets.includes(target)
        ? s.filters.targets.filter((t) => t !== target)
        : [...s.filters.targets, target];
      return { filters: { ...s.filters, targets } };
    }),
  setCategoryFilter: (category) => set((s) => ({ filters: { ...s.filters, category } })),
  setIncludeCommunity: (includeCommunity) => set((s) => ({ filters: { ...s.filters, includeCommunity } })),
  setRegistryEntries: (entries) => set({ registryEntries: [...entries] }),
  setRecommendations: (recommendations) => set({ recommendations: [...recommendations] }),
  setLocalSkills: (skills) => set({ localSkills: [...skills] }),
  replaceInstalled: (list) =>
    set((s) => {
      const installedByEntryId: Record<string, InstalledRecord> = {};
      for (const { entryId, userSkill } of list) {
        installedByEntryId[entryId] = { id: userSkill.id, installedTargets: [...userSkill.installedTargets] };
      }
      const installedIds = new Set(Object.values(installedByEntryId).map((record) => record.id));
      const skillUpdatesByUserSkillId = Object.fromEntries(
        Object.entries(s.skillUpdatesByUserSkillId).filter(([userSkillId]) => installedIds.has(userSkillId)),
      );
      return { installedByEntryId, skillUpdatesByUserSkillId };
    }),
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
  upsertLocalSkill: (skill) =>
    set((s) => {
      const index = s.localSkills.findIndex((existing) => existing.id === skill.id);
      if (index < 0) return { localSkills: [...s.localSkills, skill] };
      const localSkills = [...s.localSkills];
      localSkills[index] = skill;
      return { localSkills };
    }),
  removeLocalSkill: (userSkillId) =>
    set((s) => ({ localSkills: s.localSkills.filter((skill) => skill.id !== userSkillId) })),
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
  // The refresh that the request causes is the next one to start.
  requestInstalledRefreshKeeping: (message) =>
    set((s) => ({
      installedRefreshVersion: s.installedRefreshVersion + 1,
      errorKeptUntilRefresh: s.error === message ? s.refreshStarts + 1 : s.errorKeptUntilRefresh,
    })),
  startRefresh: () => {
    const started = get().refreshStarts + 1;
    set({ refreshStarts: started });
    return started;
  },
  finishRefresh: (started) => {
    const keptUntil = get().errorKeptUntilRefresh;
    if (keptUntil === null || started > keptUntil) set({ error: null, errorKeptUntilRefresh: null });
  },
  openDetail: (detailDrawerEntryId) => set({ detailDrawerEntryId }),
  closeDetail: () => set({ detailDrawerEntryId: null }),
  setLoading: (isLoading) => set({ isLoading }),
  setError: (error) => set({ error, errorKeptUntilRefresh: null }),
  setLastTurnActivations: (activations) => set({ lastTurnActivations: [...activations] }),
  requestEditor: () => set({ editorRequested: true }),
  consumeEditorRequest: () => {
    const requested = get().editorRequested;
    if (requested) set({ editorRequested: false });
    return requested;
  },
}));
