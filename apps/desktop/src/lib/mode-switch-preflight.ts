// What has to happen before the chat mode may change: a plan waiting for approval is discarded
// first, else a running cascade flow is cancelled.

export type ModeSwitchPreflight =
  { kind: "discard-plan" } | { kind: "cancel-cascade"; flowId: string } | { kind: "clear" };

export function modeSwitchPreflight(state: {
  pendingPlan: boolean;
  activeCascadeFlowId: string | null;
}): ModeSwitchPreflight {
  if (state.pendingPlan) return { kind: "discard-plan" };
  if (state.activeCascadeFlowId !== null && state.activeCascadeFlowId !== "") {
    return { kind: "cancel-cascade", flowId: state.activeCascadeFlowId };
  }
  return { kind: "clear" };
}
