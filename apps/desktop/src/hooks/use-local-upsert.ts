// Saves a skill the user wrote: the gateway's user skill first (so it follows the user to other
// devices), then the files on disk through the installer (skipped in a plain browser). The
// gateway record is not undone when writing fails.
import { useCallback, useState } from "react";

import { errorMessage } from "../lib/app/error-text";
import { isNativeRuntime } from "../lib/api-client";
import { GATEWAY_HTTP } from "../lib/config";
import { libraryApi } from "../lib/library-api";
import { localInstallArgs, sha256Hex, type LocalSkillDraft } from "../lib/library/local-skills";
import type { UserSkill } from "../lib/skill-library-types";
import { useAuthStore } from "../stores/auth-store";
import { useLibraryStore } from "../stores/library-store";
import { installSkill } from "../types/native-ipc";
import { failedTargetsText, NOT_AUTHENTICATED, type FlowProgress } from "./use-install";

export type LocalSavePhase = "idle" | "hashing" | "registering" | "writing" | "done" | "failed";

const IDLE: FlowProgress<LocalSavePhase> = { phase: "idle", message: "" };

export function useLocalUpsert(): {
  save: (input: LocalSkillDraft) => Promise<UserSkill>;
  progress: FlowProgress<LocalSavePhase>;
  reset: () => void;
} {
  const [progress, setProgress] = useState(IDLE);

  const save = useCallback(async (input: LocalSkillDraft): Promise<UserSkill> => {
    const accessToken = useAuthStore.getState().accessToken;
    if (!accessToken) throw new Error(NOT_AUTHENTICATED);
    useLibraryStore.getState().setError(null);
    try {
      setProgress({ phase: "hashing", message: "Hashing body…" });
      const bodyHash = await sha256Hex(input.body);

      setProgress({ phase: "registering", message: "Saving on Gateway…" });
      const targets = input.targets ?? ["own"];
      const skill = await libraryApi.localUpsert(
        {
          name: input.name,
          description: input.description,
          whenToUse: input.whenToUse,
          body: input.body,
          targets,
          category: input.category,
          bodyHash,
        },
        GATEWAY_HTTP,
        accessToken,
      );

      if (isNativeRuntime()) {
        setProgress({ phase: "writing", message: "Writing to disk…" });
        const report = await installSkill(localInstallArgs(skill, input.name, input.body, bodyHash, targets));
        if (report.failed_targets.length > 0) {
          useLibraryStore.getState().setError(`Partial write. Failed: ${failedTargetsText(report.failed_targets)}`);
        }
      }

      useLibraryStore.getState().upsertLocalSkill(skill);
      setProgress({ phase: "done", message: `Saved ${input.name} ✓` });
      return skill;
    } catch (error) {
      const message = errorMessage(error);
      useLibraryStore.getState().setError(message);
      setProgress({ phase: "failed", message });
      throw error;
    }
  }, []);

  const reset = useCallback(() => setProgress(IDLE), []);
  return { save, progress, reset };
}
