// Carries a catalogue skill onto the disk: the gateway records a pending user skill first, the
// native installer writes the chosen agents' folders, then the gateway confirms what was written.
// Inside the desktop shell the files are written with `install_skill`; in a plain browser only the
// gateway's record is made.
import { useCallback, useState } from "react";

import { errorMessage } from "../lib/app/error-text";
import { isNativeRuntime } from "../lib/api-client";
import { GATEWAY_HTTP } from "../lib/config";
import { isInstallTarget, libraryApi, type InstallSkillResponse } from "../lib/library-api";
import type { InstallTarget, SkillManifest } from "../lib/skill-library-types";
import { useAuthStore } from "../stores/auth-store";
import { useLibraryStore } from "../stores/library-store";
import { installSkill, type SkillInstallArgs, type SkillInstallReport } from "../types/native-ipc";

export type InstallPhase = "idle" | "requesting" | "fetching" | "writing" | "confirming" | "done" | "failed";

export interface FlowProgress<Phase extends string> {
  phase: Phase;
  message: string;
}

export interface InstallResult {
  userSkillId: string;
  /** As the gateway confirmed them. */
  installedTargets: string[];
}

export const NOT_AUTHENTICATED = "not authenticated";
const NOTHING_WRITTEN = "Install failed: no selected target could be written on this Mac.";
const IDLE: FlowProgress<InstallPhase> = { phase: "idle", message: "" };

export function installedMessage(count: number): string {
  if (count === 0) return "Install recorded (no targets written)";
  return `Installed to ${count} target${count === 1 ? "" : "s"} ✓`;
}

/** "<target>: <error>" per failed target, joined by "; ". */
export function failedTargetsText(failed: SkillInstallReport["failed_targets"]): string {
  return failed.map(({ target, error }) => `${target}: ${error}`).join("; ");
}

/** The installer's record for a catalogue entry and the gateway's install answer. */
export function installArgsFor(
  entry: SkillManifest,
  registryEntryId: string,
  reply: InstallSkillResponse,
  targets: InstallTarget[],
): SkillInstallArgs {
  return {
    slug: entry.slug,
    registry_id: registryEntryId,
    source: `${entry.source.origin}:${entry.source.repo}`,
    commit: entry.lastSeenCommit,
    source_url: entry.source.url,
    body: entry.body,
    body_hash: reply.bodyHash,
    scripts_archive_url: reply.scriptsArchiveUrl ?? null,
    scripts_archive_hash: reply.scriptsArchiveHash ?? null,
    scripts_manifest_hash: reply.scriptsManifestHash ?? null,
    script_entries: reply.scriptEntries ?? null,
    targets: [...targets],
  };
}

export function useInstall(): {
  install: (registryEntryId: string, targets: InstallTarget[]) => Promise<InstallResult>;
  progress: FlowProgress<InstallPhase>;
  reset: () => void;
} {
  const [progress, setProgress] = useState(IDLE);

  const install = useCallback(async (registryEntryId: string, targets: InstallTarget[]): Promise<InstallResult> => {
    const accessToken = useAuthStore.getState().accessToken;
    if (!accessToken) throw new Error(NOT_AUTHENTICATED);
    const store = useLibraryStore.getState();
    store.setError(null);
    // The gateway's user skill exists from the install call on; until files are on disk a failure
    // takes it back, so no record of an install that never happened is left behind.
    let pendingUserSkillId: string | null = null;
    let written = false;
    try {
      setProgress({ phase: "requesting", message: "Requesting install…" });
      const reply = await libraryApi.install({ registryEntryId, targets }, GATEWAY_HTTP, accessToken);
      pendingUserSkillId = reply.userSkillId;

      setProgress({ phase: "fetching", message: "Fetching skill body…" });
      const entry = await libraryApi.detail(registryEntryId, GATEWAY_HTTP, accessToken);

      let installedTargets = [...targets];
      let partialFailure: string | null = null;
      if (isNativeRuntime()) {
        setProgress({ phase: "writing", message: "Writing to disk…" });
        const report = await installSkill(installArgsFor(entry, registryEntryId, reply, targets));
        installedTargets = report.installed_targets.filter(isInstallTarget);
        if (report.failed_targets.length > 0) {
          partialFailure = `Partial install. Failed: ${failedTargetsText(report.failed_targets)}`;
          store.setError(partialFailure);
        }
      }
      if (installedTargets.length === 0) {
        const userSkillId = reply.userSkillId;
        pendingUserSkillId = null;
        await libraryApi.uninstall(userSkillId, undefined, GATEWAY_HTTP, accessToken).catch(() => undefined);
        throw new Error(NOTHING_WRITTEN);
      }
      written = true;

      setProgress({ phase: "confirming", message: "Confirming install…" });
      const confirmed = await libraryApi.confirmInstall(reply.userSkillId, installedTargets, GATEWAY_HTTP, accessToken);
      const recordedTargets: string[] = Array.isArray(confirmed?.installedTargets)
        ? [...confirmed.installedTargets]
        : installedTargets;

      store.markInstalled(registryEntryId, { id: reply.userSkillId, installedTargets: recordedTargets });
      // The list fetched again after the install must not take the failed targets' report away.
      if (partialFailure === null) store.requestInstalledRefresh();
      else store.requestInstalledRefreshKeeping(partialFailure);
      setProgress({ phase: "done", message: installedMessage(recordedTargets.length) });
      return { userSkillId: reply.userSkillId, installedTargets: recordedTargets };
    } catch (error) {
      if (pendingUserSkillId !== null && !written) {
        // Only the first failure is shown; a failed clean-up must not replace it.
        await libraryApi.uninstall(pendingUserSkillId, undefined, GATEWAY_HTTP, accessToken).catch(() => undefined);
      }
      const message = errorMessage(error);
      useLibraryStore.getState().setError(message);
      setProgress({ phase: "failed", message });
      throw error;
    }
  }, []);

  const reset = useCallback(() => setProgress(IDLE), []);
  return { install, progress, reset };
}
