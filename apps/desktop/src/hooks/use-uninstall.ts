// Takes a skill off the disk and then off the gateway: the local files go first with
// `uninstall_skill` (skipped in a plain browser), then the gateway's user skill is told. Nothing is
// rolled back: files already removed stay removed when the gateway call fails.
import { useCallback, useState } from "react";

import { errorMessage } from "../lib/app/error-text";
import { isNativeRuntime } from "../lib/api-client";
import { GATEWAY_HTTP } from "../lib/config";
import { libraryApi } from "../lib/library-api";
import { useAuthStore } from "../stores/auth-store";
import { useLibraryStore } from "../stores/library-store";
import { uninstallSkill } from "../types/native-ipc";
import { NOT_AUTHENTICATED, type FlowProgress } from "./use-install";

export type UninstallPhase = "idle" | "removing" | "unregistering" | "done" | "failed";

export type UninstallFn = (
  entryId: string | null,
  userSkillId: string,
  slug: string,
  targets: readonly string[] | undefined,
) => Promise<void>;

const IDLE: FlowProgress<UninstallPhase> = { phase: "idle", message: "" };
const NOT_MARKED_INSTALLED = "Cannot uninstall: this skill is not marked as installed locally.";
const ENTRY_MISSING =
  "Cannot uninstall: registry entry is missing (possibly revoked or upstream-deleted). Refresh the library and try again.";

/**
 * `entryId` is the registry entry of a catalogue skill, or null for a skill the user wrote;
 * `targets` undefined removes the skill from every target it is installed to.
 */
export function useUninstall(): {
  uninstall: UninstallFn;
  progress: FlowProgress<UninstallPhase>;
  reset: () => void;
} {
  const [progress, setProgress] = useState(IDLE);

  const uninstall = useCallback<UninstallFn>(async (entryId, userSkillId, slug, targets) => {
    const accessToken = useAuthStore.getState().accessToken;
    if (!accessToken) throw new Error(NOT_AUTHENTICATED);
    useLibraryStore.getState().setError(null);
    const previous = entryId === null ? undefined : useLibraryStore.getState().installedByEntryId[entryId];
    try {
      if (isNativeRuntime()) {
        setProgress({ phase: "removing", message: "Removing files…" });
        await uninstallSkill(slug, targets ?? null);
      }
      setProgress({ phase: "unregistering", message: "Unregistering…" });
      const reply = await libraryApi.uninstall(userSkillId, targets, GATEWAY_HTTP, accessToken);

      const store = useLibraryStore.getState();
      if (entryId === null) {
        if (reply.removed) store.removeLocalSkill(userSkillId);
      } else if (reply.removed) {
        store.removeInstalled(entryId);
      } else if (targets !== undefined && previous !== undefined) {
        const installedTargets = previous.installedTargets.filter((target) => !targets.includes(target));
        store.markInstalled(entryId, { id: previous.id, installedTargets });
      }
      store.requestInstalledRefresh();
      setProgress({ phase: "done", message: "Uninstalled ✓" });
    } catch (error) {
      const message = errorMessage(error);
      useLibraryStore.getState().setError(message);
      setProgress({ phase: "failed", message });
      throw error;
    }
  }, []);

  const reset = useCallback(() => setProgress(IDLE), []);
  return { uninstall, progress, reset };
}

/**
 * The detail drawer's "Uninstall" for a catalogue entry: refuses, with a message, an entry
 * without installed record or no longer in the catalogue; otherwise closes the drawer and
 * uninstalls from the recorded targets. The flow's failure is already shown, so it is not passed on.
 */
export async function uninstallFromDrawer(entryId: string, uninstall: UninstallFn): Promise<void> {
  const store = useLibraryStore.getState();
  const record = store.installedByEntryId[entryId];
  if (record === undefined) {
    store.setError(NOT_MARKED_INSTALLED);
    return;
  }
  const entry = store.registryEntries.find((candidate) => candidate.id === entryId);
  if (entry === undefined) {
    store.setError(ENTRY_MISSING);
    return;
  }
  store.closeDetail();
  await uninstall(entryId, record.id, entry.slug, record.installedTargets).catch(() => undefined);
}
