// What a press of "Install" does, wherever it happens in the library tab: wait for the
// preferences, ask once where skills go (the wizard), ask per install (the target picker), or
// install at once to the saved default targets.
import { useCallback, useState } from "react";

import { errorMessage } from "../lib/app/error-text";
import type { InstallTarget, SkillManifest } from "../lib/skill-library-types";
import { useLibraryStore } from "../stores/library-store";
import type { LibraryPreferences } from "./use-library-preferences";

const STILL_LOADING = "Library preferences are still loading. Try install again in a moment.";
const SAVE_FAILED = "Could not save install preferences: ";

export interface InstallRequest {
  /** The handler of every "Install" button. */
  requestInstall: (entryId: string) => void;
  /** The wizard is shown: an entry waits for it, and the preferences say it was never completed. */
  wizardOpen: boolean;
  saveWizard: (defaultTargets: InstallTarget[], askPerSkill: boolean) => Promise<void>;
  cancelWizard: () => void;
  /** The catalogue entry the target picker is open for, or null. */
  pickerEntry: SkillManifest | null;
  confirmPicker: (targets: InstallTarget[]) => void;
  cancelPicker: () => void;
}

/**
 * `install` is the install flow's; its rejection is ignored here because the flow's progress and
 * the library's message already show it.
 */
export function useInstallRequest(
  preferences: LibraryPreferences,
  install: (entryId: string, targets: InstallTarget[]) => Promise<unknown>,
): InstallRequest {
  const [pendingEntryId, setPendingEntryId] = useState<string | null>(null);
  const [pickerEntryId, setPickerEntryId] = useState<string | null>(null);
  const pickerEntry = useLibraryStore((s) =>
    pickerEntryId === null ? null : (s.registryEntries.find((entry) => entry.id === pickerEntryId) ?? null),
  );
  // A picker whose entry left the catalogue closes instead of coming back with it later.
  if (pickerEntryId !== null && pickerEntry === null) setPickerEntryId(null);

  const start = useCallback(
    (entryId: string, targets: InstallTarget[]) => {
      if (targets.length === 0) return;
      install(entryId, targets).catch(() => undefined);
    },
    [install],
  );

  const { loaded, wizardCompleted, askPerSkill, defaultTargets, save } = preferences;

  const requestInstall = useCallback(
    (entryId: string) => {
      if (!loaded) {
        useLibraryStore.getState().setError(STILL_LOADING);
        return;
      }
      if (!wizardCompleted) {
        setPendingEntryId(entryId);
        return;
      }
      setPendingEntryId(null);
      if (askPerSkill || defaultTargets.length === 0) setPickerEntryId(entryId);
      else start(entryId, defaultTargets);
    },
    [loaded, wizardCompleted, askPerSkill, defaultTargets, start],
  );

  const saveWizard = useCallback(
    async (targets: InstallTarget[], perSkill: boolean) => {
      try {
        await save(targets, perSkill);
      } catch (error) {
        useLibraryStore.getState().setError(`${SAVE_FAILED}${errorMessage(error)}`);
        return;
      }
      setPendingEntryId(null);
      if (pendingEntryId !== null && !perSkill && targets.length > 0) start(pendingEntryId, targets);
    },
    [save, pendingEntryId, start],
  );

  const cancelWizard = useCallback(() => setPendingEntryId(null), []);

  const confirmPicker = useCallback(
    (targets: InstallTarget[]) => {
      setPickerEntryId(null);
      if (pickerEntryId !== null) start(pickerEntryId, targets);
    },
    [pickerEntryId, start],
  );

  const cancelPicker = useCallback(() => setPickerEntryId(null), []);

  return {
    requestInstall,
    wizardOpen: pendingEntryId !== null && loaded && !wizardCompleted,
    saveWizard,
    cancelWizard,
    pickerEntry,
    confirmPicker,
    cancelPicker,
  };
}
