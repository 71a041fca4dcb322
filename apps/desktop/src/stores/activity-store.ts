import { create } from "zustand";

// The running trace of what the agent does: plans, cascade steps and flows, tool executions and
// the agent's itemised progress notes. In memory only, in arrival order; views sort by `ts`.

export type ActivityPlanStatus =
  "draft" | "accepted" | "rejected" | "in_progress" | "completed" | "cancelled" | "failed";
export type ActivityPlanStepStatus = "pending" | "in_progress" | "completed" | "failed" | "cancelled";
export type ActivityCascadeStepStatus = "waiting_approval" | "running" | "completed" | "failed" | "rejected";
export type ActivityCascadeFlowStatus = "completed" | "cancelled" | "failed";
export type ToolActivityStatus = "running" | "completed" | "failed";
export type ActivityItemStatus = "pending" | "in_progress" | "completed" | "failed" | "cancelled";
export type ActivityItemCategory = "analysis" | "risk" | "change" | "verification" | "context" | "decision" | "blocked";
export type ActivityItemSource = "agent" | "runtime" | "safety";

export interface NormalizedActivityItem {
  id: string;
  label: string;
  status: ActivityItemStatus;
  detail?: string;
  evidence?: string;
  category?: ActivityItemCategory;
  source?: ActivityItemSource;
}

interface EntityBase {
  id: string;
  ts: number;
  conversationId: string | null;
  targetSession: string | null;
}

export interface ActivityPlanStep {
  id: string;
  description: string;
  status: ActivityPlanStepStatus;
  targetFiles?: string[];
}

export interface PlanActivity extends EntityBase {
  kind: "plan";
  plan: {
    id: string;
    title?: string;
    status: ActivityPlanStatus;
    steps: ActivityPlanStep[];
    errorMessage?: string;
  };
}

export interface CascadeStepActivity extends EntityBase {
  kind: "cascade-step";
  flowId: string;
  stepId: string;
  stepName: string;
  tool?: string;
  status: ActivityCascadeStepStatus;
  errorMessage?: string;
}

export interface CascadeFlowActivity extends EntityBase {
  kind: "cascade-flow";
  flowId: string;
  status: ActivityCascadeFlowStatus;
}

export interface ToolActivity extends EntityBase {
  kind: "tool";
  toolId: string;
  name: string;
  argsPreview?: string;
  resultPreview?: string;
  diffData?: unknown;
  executionTimeMs?: number;
  status: ToolActivityStatus;
  errorMessage?: string;
}

export interface ActivityUpdate extends EntityBase {
  kind: "activity-update";
  requestId: string;
  title?: string;
  items: NormalizedActivityItem[];
}

export type ActivityEntity = PlanActivity | CascadeStepActivity | CascadeFlowActivity | ToolActivity | ActivityUpdate;

export interface PlanStepUpdate {
  planId: string;
  stepId: string;
  status: ActivityPlanStepStatus;
  errorMessage?: string;
}

export interface PlanStatusUpdate {
  planId: string;
  status: ActivityPlanStatus;
  errorMessage?: string;
}

export interface ToolStatusUpdate {
  toolId: string;
  status: ToolActivityStatus;
  errorMessage?: string;
  resultPreview?: string;
  diffData?: unknown;
  executionTimeMs?: number;
}

interface ActivityState {
  items: ActivityEntity[];
  upsert: (entity: ActivityEntity) => void;
  applyPlanStepUpdate: (update: PlanStepUpdate) => void;
  applyPlanStatusUpdate: (update: PlanStatusUpdate) => void;
  applyToolStatusUpdate: (update: ToolStatusUpdate) => void;
  reset: () => void;
}

const mapPlan = (items: ActivityEntity[], planId: string, change: (plan: PlanActivity) => PlanActivity) =>
  items.map((item) => (item.kind === "plan" && item.plan.id === planId ? change(item) : item));

export const useActivityStore = create<ActivityState>()((set) => ({
  items: [],
  upsert: (entity) =>
    set((s) => {
      const index = s.items.findIndex((item) => item.id === entity.id);
      if (index < 0) return { items: [...s.items, entity] };
      const items = s.items.slice();
      items[index] = entity;
      return { items };
    }),
  applyPlanStepUpdate: ({ planId, stepId, status }) =>
    set((s) => ({
      items: mapPlan(s.items, planId, (entity) =>
        entity.plan.steps.some((step) => step.id === stepId)
          ? {
              ...entity,
              plan: {
                ...entity.plan,
                steps: entity.plan.steps.map((step) => (step.id === stepId ? { ...step, status } : step)),
              },
            }
          : entity,
      ),
    })),
  applyPlanStatusUpdate: ({ planId, status, errorMessage }) =>
    set((s) => ({
      items: mapPlan(s.items, planId, (entity) => ({
        ...entity,
        plan: { ...entity.plan, status, ...(errorMessage !== undefined ? { errorMessage } : {}) },
      })),
    })),
  applyToolStatusUpdate: (update) =>
    set((s) => ({
      items: s.items.map((item) => {
        if (item.kind !== "tool" || item.toolId !== update.toolId) return item;
        const next: ToolActivity = { ...item, status: update.status };
        if (update.errorMessage !== undefined) next.errorMessage = update.errorMessage;
        else delete next.errorMessage;
        if (update.resultPreview !== undefined) next.resultPreview = update.resultPreview;
        if (update.diffData !== undefined) next.diffData = update.diffData;
        if (update.executionTimeMs !== undefined) next.executionTimeMs = update.executionTimeMs;
        return next;
      }),
    })),
  reset: () => set({ items: [] }),
}));
