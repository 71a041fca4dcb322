// Writes a chat code block to a file of the open workspace. The user asked for it by a click, so
// it goes straight to the native tool command: no permission mode, approval or local security
// policy of the agent's tool calls applies, only the native tool's own guards.
import { useCallback, useEffect, useRef, useState } from "react";

import { errorMessage } from "../lib/app/error-text";
import { workspacePathOf } from "../lib/workspace-identity";
import { useSessionStore } from "../stores/session-store";
import { execTool } from "../types/native-ipc";

export type ApplyState = "idle" | "applying" | "applied" | "error";

export const NO_WORKSPACE_TO_APPLY = "Open a workspace folder before applying code blocks.";
const APPLY_FAILED = "Apply failed";
const APPLIED_SHOWN_MS = 1600;

export function useApplyCodeBlock() {
  const root = useSessionStore((s) => workspacePathOf(s.workspace));
  const [state, setState] = useState<ApplyState>("idle");
  const [error, setError] = useState<string | null>(null);
  const appliedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(appliedTimer.current), []);

  const applyToFile = useCallback(
    async (fileName: string, content: string): Promise<boolean> => {
      clearTimeout(appliedTimer.current);
      if (root === null) {
        setState("error");
        setError(NO_WORKSPACE_TO_APPLY);
        return false;
      }
      setState("applying");
      setError(null);
      try {
        // create_directories is not a key of the native record and is ignored there; the
        // record's own default already creates missing folders.
        const result = await execTool(root, "create_file", {
          path: fileName,
          content,
          overwrite: true,
          create_directories: true,
        });
        if (!result.success) {
          setState("error");
          setError(result.error !== undefined && result.error !== "" ? result.error : APPLY_FAILED);
          return false;
        }
        setState("applied");
        appliedTimer.current = setTimeout(() => setState("idle"), APPLIED_SHOWN_MS);
        return true;
      } catch (failure) {
        setState("error");
        setError(errorMessage(failure));
        return false;
      }
    },
    [root],
  );

  const reset = useCallback(() => {
    clearTimeout(appliedTimer.current);
    setState("idle");
    setError(null);
  }, []);

  return { applyToFile, canApply: root !== null, state, error, reset };
}
