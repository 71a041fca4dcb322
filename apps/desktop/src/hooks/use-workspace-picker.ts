import { useCallback, useState } from "react";

import { switchWorkspace } from "../lib/workspace/switch-workspace";
import { workspaceOpen } from "../types/native-ipc";

export const PICKER_CANCELLED = "You need to choose a workspace to continue.";
export const PICKER_FAILED = "Could not open the workspace picker. Please try again.";

/** Opens the native folder picker and makes the picked folder the session's workspace. */
export function useWorkspacePicker() {
  const [picking, setPicking] = useState(false);
  const [message, setMessage] = useState<string | null>(null);

  const pick = useCallback(async () => {
    setMessage(null);
    setPicking(true);
    try {
      const picked = await workspaceOpen();
      if (picked === null) setMessage(PICKER_CANCELLED);
      else switchWorkspace(picked);
    } catch {
      setMessage(PICKER_FAILED);
    } finally {
      setPicking(false);
    }
  }, []);

  return { picking, message, pick };
}
