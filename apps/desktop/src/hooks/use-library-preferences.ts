// The user's library preferences on the gateway: where skills go by default, whether the
// first-install wizard was completed, and two display and update choices. Each component that
// uses the hook loads its own copy once, when signed in.
import { useCallback, useEffect, useState } from "react";

import { errorMessage } from "../lib/app/error-text";
import { GATEWAY_HTTP } from "../lib/config";
import { libraryApi } from "../lib/library-api";
import type { InstallTarget, SavePreferencesPayload, UserLibraryPreferences } from "../lib/skill-library-types";
import { useAuthStore } from "../stores/auth-store";
import { useLibraryStore } from "../stores/library-store";

export interface PreferenceFields {
  /** The load ended, whatever its outcome. */
  loaded: boolean;
  defaultTargets: InstallTarget[];
  wizardCompleted: boolean;
  /** The wizard was completed without default targets: every install asks. */
  askPerSkill: boolean;
  autoUpdate: boolean;
  showCommunity: boolean;
}

export interface SettingsPatch {
  defaultTargets?: InstallTarget[];
  autoUpdate?: boolean;
  showCommunity?: boolean;
}

export interface LibraryPreferences extends PreferenceFields {
  /** A save is running. */
  saving: boolean;
  /** The wizard's choice; a failure is passed on. */
  save: (defaultTargets: InstallTarget[], askPerSkill: boolean) => Promise<void>;
  /** Saves only the keys the patch holds; a failure is passed on. */
  saveSettings: (patch: SettingsPatch) => Promise<void>;
}

const INITIAL: PreferenceFields = {
  loaded: false,
  defaultTargets: [],
  wizardCompleted: false,
  askPerSkill: false,
  autoUpdate: false,
  showCommunity: false,
};

export function fieldsFromPreferences(stored: UserLibraryPreferences): PreferenceFields {
  const wizardCompleted = stored.wizardCompletedAt !== null;
  return {
    loaded: true,
    defaultTargets: [...stored.defaultInstallTargets],
    wizardCompleted,
    askPerSkill: wizardCompleted && stored.defaultInstallTargets.length === 0,
    autoUpdate: stored.autoUpdate,
    showCommunity: stored.showCommunityDefault,
  };
}

export function useLibraryPreferences(): LibraryPreferences {
  const accessToken = useAuthStore((s) => s.accessToken);
  const [fields, setFields] = useState(INITIAL);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!accessToken || fields.loaded) return;
    // An answer that arrives after unmount (or after the token changed) is dropped.
    let current = true;
    libraryApi.preferences(GATEWAY_HTTP, accessToken).then(
      (stored) => {
        if (!current) return;
        if (stored === null) {
          setFields((previous) => ({ ...previous, loaded: true }));
          return;
        }
        setFields(fieldsFromPreferences(stored));
        useLibraryStore.getState().setIncludeCommunity(stored.showCommunityDefault);
      },
      (error: unknown) => {
        if (!current) return;
        setFields((previous) => ({ ...previous, loaded: true }));
        useLibraryStore
          .getState()
          .setError(
            `Couldn't load library preferences: ${errorMessage(error)}. Install flow will prompt from scratch.`,
          );
      },
    );
    return () => {
      current = false;
    };
  }, [accessToken, fields.loaded]);

  const send = useCallback(async (payload: SavePreferencesPayload) => {
    const token = useAuthStore.getState().accessToken;
    if (!token) return false;
    setSaving(true);
    try {
      await libraryApi.savePreferences(payload, GATEWAY_HTTP, token);
      return true;
    } finally {
      setSaving(false);
    }
  }, []);

  const save = useCallback(
    async (defaultTargets: InstallTarget[], askPerSkill: boolean) => {
      if (!(await send({ defaultInstallTargets: [...defaultTargets], wizardCompleted: true }))) return;
      setFields((previous) => ({
        ...previous,
        loaded: true,
        defaultTargets: [...defaultTargets],
        wizardCompleted: true,
        askPerSkill,
      }));
    },
    [send],
  );

  const saveSettings = useCallback(
    async (patch: SettingsPatch) => {
      const payload: SavePreferencesPayload = {};
      if (patch.defaultTargets !== undefined) payload.defaultInstallTargets = [...patch.defaultTargets];
      if (patch.autoUpdate !== undefined) payload.autoUpdate = patch.autoUpdate;
      if (patch.showCommunity !== undefined) payload.showCommunityDefault = patch.showCommunity;
      if (!(await send(payload))) return;
      setFields((previous) => ({
        ...previous,
        ...(patch.defaultTargets === undefined ? {} : { defaultTargets: [...patch.defaultTargets] }),
        ...(patch.autoUpdate === undefined ? {} : { autoUpdate: patch.autoUpdate }),
        ...(patch.showCommunity === undefined ? {} : { showCommunity: patch.showCommunity }),
      }));
      if (patch.showCommunity !== undefined) useLibraryStore.getState().setIncludeCommunity(patch.showCommunity);
    },
    [send],
  );

  return { ...fields, saving, save, saveSettings };
}
