import { runtimeActions, type RuntimeActions } from "../lib/runtime-actions";

/**
 * The runtime actions of plans, cascade flows, checkpoints and background agents. Each action
 * reads the stores when it runs, so the same object serves every render and every caller.
 */
export function useRuntimeActions(): RuntimeActions {
  return runtimeActions;
}
