import { runtimeActions } from "../lib/runtime-actions";
import type { PlanModification } from "../lib/outgoing-messages";

export interface PlanActions {
  acceptPlan: (planId: string) => Promise<void>;
  rejectPlan: (planId: string, reason?: string) => Promise<void>;
  cancelPlan: (planId: string) => Promise<void>;
  modifyPlan: (planId: string, modifications: PlanModification) => Promise<void>;
  refreshPlans: () => Promise<void>;
}

const planActions: PlanActions = {
  acceptPlan: runtimeActions.acceptPlan,
  rejectPlan: runtimeActions.rejectPlan,
  cancelPlan: runtimeActions.cancelPlan,
  modifyPlan: runtimeActions.modifyPlan,
  refreshPlans: runtimeActions.listPlans,
};

/** The plan card's decisions, sent through the runtime actions. */
export function usePlanActions(): PlanActions {
  return planActions;
}
