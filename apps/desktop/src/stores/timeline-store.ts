import { create } from "zustand";

import type { ExecutionRoute, ModelTier, SurfaceMode, WorkflowPhase } from "../lib/ai-routing";
import type { MessageOrigin } from "../types/session";

export interface RenderableAttachment {
  id: string;
  name: string;
  type: string;
  size: number;
  preview?: string;
  contentRef?: string;
  contentUrl?: string;
  url?: string;
}

export interface ItemRouting {
  surfaceMode?: SurfaceMode;
  executionRoute?: ExecutionRoute;
  workflowPhase?: WorkflowPhase;
  modelTier?: ModelTier;
  routingReason?: string;
}

interface ItemBase {
  id: string;
  ts: number;
  origin?: MessageOrigin;
}

export interface UserTextItem extends ItemBase {
  kind: "user-text";
  content: string;
  attachments?: RenderableAttachment[];
}

export interface AssistantTextItem extends ItemBase {
  kind: "assistant-text";
  content: string;
  streaming: boolean;
  model?: string;
  routing?: ItemRouting;
  totalTokens?: number;
  cost?: number;
}

export interface SystemNoticeItem extends ItemBase {
  kind: "system-notice";
  variant: "info" | "error" | "hydrated";
  text: string;
}

export type WorklogStage = "intent" | "inspect" | "decision" | "action" | "result" | "verification" | "blocked";
export type WorklogStatus = "queued" | "running" | "completed" | "failed" | "skipped";

export interface WorklogFields {
  stage: WorklogStage;
  status: WorklogStatus;
  title: string;
  summary?: string;
  toolName?: string;
  sideEffect?: "none" | "read" | "write" | "execute" | "network" | "git";
  files?: string[];
  evidence?: string[];
  decisionReason?: string;
  approvalState?: "not_required" | "pending" | "approved" | "denied";
  durationMs?: number;
  retrySafe?: boolean;
  failureReason?: string;
}

export interface AgentWorklogItem extends ItemBase, WorklogFields {
  kind: "agent-worklog";
}

export type WorkflowPhaseData =
  | { phase: "brainstorm.question" | "brainstorm.approach"; content: string }
  | { phase: "verification"; checks: { name: string; status: string; detail: string }[] }
  | { phase: "tdd"; tddPhase: string; detail: string };

export type WorkflowPhaseItem = ItemBase & { kind: "workflow-phase" } & WorkflowPhaseData;

export type PlanStatus = "draft" | "accepted" | "rejected" | "in_progress" | "completed" | "failed" | "cancelled";
export type PlanStepStatus = "pending" | "in_progress" | "completed" | "failed" | "skipped" | "cancelled" | "unknown";

export interface PlanStep {
  id: string;
  description: string;
  status: PlanStepStatus;
  targetFiles?: string[];
  error?: string;
}

export interface PlanCardItem extends ItemBase {
  kind: "plan-card";
  planId: string;
  title?: string;
  status: PlanStatus;
  steps: PlanStep[];
  error?: string;
}

export type CascadeStatus =
  "planning" | "running" | "paused" | "completed" | "failed" | "cancelled" | "awaiting_recovery";
export type CascadeStepStatus =
  "pending" | "running" | "waiting_approval" | "completed" | "failed" | "skipped" | "rejected";

export interface CascadeStep {
  id: string;
  name: string;
  status: CascadeStepStatus;
  tool?: string;
  error?: string;
}

export interface CascadeFlowItem extends ItemBase {
  kind: "cascade-flow";
  flowId: string;
  title?: string;
  description?: string;
  status: CascadeStatus;
  steps: CascadeStep[];
}

export type TimelineItem =
  | UserTextItem
  | AssistantTextItem
  | SystemNoticeItem
  | AgentWorklogItem
  | WorkflowPhaseItem
  | PlanCardItem
  | CascadeFlowItem;

export interface ScrollPosition {
  scrollTop: number;
  stuckToBottom: boolean;
}

export interface StreamCompletionMeta extends ItemRouting {
  content?: string;
  totalTokens?: number;
  cost?: number;
  model?: string;
}

export interface AssistantRouting extends ItemRouting {
  totalTokens?: number;
  cost?: number;
}

type KeepMode = "including" | "before";

interface TimelineData {
  items: TimelineItem[];
  activeStreamItemId: string | null;
  scrollPositions: Record<string, ScrollPosition>;
}

interface TimelineActions {
  appendUserText: (input: {
    id?: string;
    content: string;
    origin?: MessageOrigin;
    attachments?: RenderableAttachment[];
    ts?: number;
  }) => string;
  appendAssistantText: (input: {
    id?: string;
    content: string;
    origin?: MessageOrigin;
    model?: string;
    routing?: AssistantRouting;
    ts?: number;
  }) => string;
  appendSystemNotice: (input: { id?: string; variant: SystemNoticeItem["variant"]; text: string }) => string;
  upsertAgentWorklog: (input: WorklogFields & { id?: string; toolCallId?: string; origin?: MessageOrigin }) => string;
  removeItem: (id: string) => void;
  appendWorkflowPhase: (input: WorkflowPhaseData & { id?: string; origin?: MessageOrigin }) => string;
  upsertPlanCard: (input: {
    planId: string;
    title?: string;
    status?: PlanStatus;
    steps?: PlanStep[];
    origin?: MessageOrigin;
  }) => string;
  patchPlanStatus: (planId: string, status: PlanStatus, error?: string) => void;
  patchPlanStep: (
    planId: string,
    stepId: string,
    patch: Partial<Pick<PlanStep, "status" | "error" | "description" | "targetFiles">>,
  ) => void;
  upsertCascadeFlow: (input: {
    flowId: string;
    title?: string;
    description?: string;
    status?: CascadeStatus;
    steps?: CascadeStep[];
    origin?: MessageOrigin;
  }) => string;
  patchCascadeStatus: (flowId: string, status: CascadeStatus) => void;
  upsertCascadeStep: (
    flowId: string,
    step: { id: string; name?: string; tool?: string; status: CascadeStepStatus; error?: string },
  ) => void;
  truncateAt: (id: string, keep?: KeepMode) => void;
  beginStream: (input: { id: string; model?: string; origin?: MessageOrigin }) => void;
  appendChunk: (id: string, chunk: string) => void;
  setStreamText: (id: string, content: string) => void;
  endStream: (id: string, meta?: StreamCompletionMeta) => void;
  setScrollPosition: (conversationId: string, position: ScrollPosition) => void;
  clearScrollPosition: (conversationId: string) => void;
  reset: () => void;
}

export type TimelineState = TimelineData & TimelineActions;

const initialData: TimelineData = { items: [], activeStreamItemId: null, scrollPositions: {} };

/** A fresh item id: a random UUID, or a time-based id where the page has no UUID source. */
export function newItemId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") {
    return crypto.randomUUID();
  }
  return `tl-${Date.now()}-${Math.random().toString(36).slice(2, 10).padEnd(8, "0")}`;
}

type Present<T> = { [K in keyof T]: Exclude<T[K], undefined> };
type Patch<T> = { [K in keyof T]?: Exclude<T[K], undefined> };

function withoutUndefined(record: object): object {
  return Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined));
}

/** A new record without its undefined members, so optional fields stay absent. */
function defined<T extends object>(record: T): Present<T> {
  return withoutUndefined(record) as Present<T>;
}

/** The given members of a patch; absent ones keep the patched record's values. */
function given<T extends object>(record: T): Patch<T> {
  return withoutUndefined(record) as Patch<T>;
}

function routingOf(meta: ItemRouting): ItemRouting | undefined {
  const { surfaceMode, executionRoute, workflowPhase, modelTier, routingReason } = meta;
  const routing = defined({ surfaceMode, executionRoute, workflowPhase, modelTier, routingReason });
  return Object.keys(routing).length > 0 ? routing : undefined;
}

const isAssistant = (item: TimelineItem, id: string): item is AssistantTextItem =>
  item.kind === "assistant-text" && item.id === id;

export const useTimelineStore = create<TimelineState>()((set, get) => {
  const mapItems = (update: (item: TimelineItem) => TimelineItem) => set((s) => ({ items: s.items.map(update) }));
  const append = (item: TimelineItem) => set((s) => ({ items: [...s.items, item] }));
  const has = (id: string) => get().items.some((item) => item.id === id);

  return {
    ...initialData,

    appendUserText: ({ id = newItemId(), content, origin, attachments, ts = Date.now() }) => {
      if (!has(id)) append(defined({ kind: "user-text", id, ts, content, origin, attachments }));
      return id;
    },

    appendAssistantText: ({ id = newItemId(), content, origin, model, routing, ts = Date.now() }) => {
      // Only another assistant item blocks the id: an answer may carry the id of the user
      // message it answers, and must still be shown.
      if (get().items.some((item) => isAssistant(item, id))) return id;
      const item: AssistantTextItem = defined({
        kind: "assistant-text",
        id,
        ts,
        content,
        streaming: false,
        origin,
        model,
        routing: routing === undefined ? undefined : routingOf(routing),
        totalTokens: routing?.totalTokens,
        cost: routing?.cost,
      });
      append(item);
      return id;
    },

    appendSystemNotice: ({ id = newItemId(), variant, text }) => {
      const existing = get().items.find((item) => item.id === id);
      if (existing === undefined) {
        append({ kind: "system-notice", id, ts: Date.now(), variant, text });
      } else if (existing.kind === "system-notice") {
        mapItems((item) => (item === existing ? { ...existing, ts: Date.now(), variant, text } : item));
      }
      return id;
    },

    upsertAgentWorklog: ({ id, toolCallId, origin, ...fields }) => {
      const itemId = id ?? (toolCallId !== undefined ? `agent-worklog:${toolCallId}:${fields.stage}` : newItemId());
      const existing = get().items.find((item) => item.id === itemId && item.kind === "agent-worklog");
      const next = defined({
        kind: "agent-worklog" as const,
        id: itemId,
        ts: Date.now(),
        origin: origin ?? existing?.origin,
        ...fields,
      });
      if (existing === undefined) append(next);
      else mapItems((item) => (item === existing ? next : item));
      return itemId;
    },

    removeItem: (id) => set((s) => ({ items: s.items.filter((item) => item.id !== id) })),

    appendWorkflowPhase: ({ id = newItemId(), origin, ...phase }) => {
      append(defined({ kind: "workflow-phase", id, ts: Date.now(), origin, ...phase }) as WorkflowPhaseItem);
      return id;
    },

    upsertPlanCard: ({ planId, title, status, steps, origin }) => {
      const existing = get().items.find(
        (item): item is PlanCardItem => item.kind === "plan-card" && item.planId === planId,
      );
      if (existing === undefined) {
        const id = newItemId();
        append(
          defined({
            kind: "plan-card" as const,
            id,
            ts: Date.now(),
            planId,
            title,
            status: status ?? "draft",
            steps: steps ?? [],
            origin,
          }),
        );
        return id;
      }
      const patch = given({ title, status, steps, origin });
      mapItems((item) => (item === existing ? { ...existing, ...patch } : item));
      return existing.id;
    },

    patchPlanStatus: (planId, status, error) =>
      mapItems((item) =>
        item.kind === "plan-card" && item.planId === planId
          ? { ...item, status, ...(error !== undefined ? { error } : {}) }
          : item,
      ),

    patchPlanStep: (planId, stepId, patch) =>
      mapItems((item) => {
        if (item.kind !== "plan-card" || item.planId !== planId) return item;
        const steps = item.steps.map((step) =>
          step.id === stepId ? { ...step, ...given(patch), status: patch.status ?? step.status } : step,
        );
        return { ...item, steps };
      }),

    upsertCascadeFlow: ({ flowId, title, description, status, steps, origin }) => {
      const existing = get().items.find(
        (item): item is CascadeFlowItem => item.kind === "cascade-flow" && item.flowId === flowId,
      );
      if (existing === undefined) {
        const id = newItemId();
        append(
          defined({
            kind: "cascade-flow" as const,
            id,
            ts: Date.now(),
            flowId,
            title,
            description,
            status: status ?? "planning",
            steps: steps ?? [],
            origin,
          }),
        );
        return id;
      }
      const patch = given({ title, description, status, steps, origin });
      mapItems((item) => (item === existing ? { ...existing, ...patch } : item));
      return existing.id;
    },

    patchCascadeStatus: (flowId, status) =>
      mapItems((item) => (item.kind === "cascade-flow" && item.flowId === flowId ? { ...item, status } : item)),

    upsertCascadeStep: (flowId, step) =>
      mapItems((item) => {
        if (item.kind !== "cascade-flow" || item.flowId !== flowId) return item;
        if (!item.steps.some((s) => s.id === step.id)) {
          const added = defined({ ...step, name: step.name ?? step.id });
          return { ...item, steps: [...item.steps, added] };
        }
        const steps = item.steps.map((s) =>
          s.id === step.id
            ? { ...s, status: step.status, ...given({ name: step.name, tool: step.tool, error: step.error }) }
            : s,
        );
        return { ...item, steps };
      }),

    truncateAt: (id, keep = "including") =>
      set((s) => {
        const index = s.items.findIndex((item) => item.id === id);
        if (index < 0) return s;
        const items = s.items.slice(0, keep === "including" ? index + 1 : index);
        const active = s.activeStreamItemId;
        const survives = active !== null && items.some((item) => item.id === active);
        return { items, activeStreamItemId: survives ? active : null };
      }),

    beginStream: ({ id, model, origin }) =>
      set((s) => {
        const previous = s.activeStreamItemId;
        let found = false;
        const items = s.items.map((item): TimelineItem => {
          if (item.kind !== "assistant-text") return item;
          if (item.id === id) {
            found = true;
            return { ...item, ...given({ model, origin }), ts: Date.now(), streaming: true };
          }
          return item.id === previous ? { ...item, streaming: false } : item;
        });
        if (!found) {
          items.push(
            defined({
              kind: "assistant-text" as const,
              id,
              ts: Date.now(),
              content: "",
              streaming: true,
              model,
              origin,
            }),
          );
        }
        return { items, activeStreamItemId: id };
      }),

    appendChunk: (id, chunk) => {
      if (chunk === "") return;
      mapItems((item) => (isAssistant(item, id) ? { ...item, content: item.content + chunk } : item));
    },

    setStreamText: (id, content) => mapItems((item) => (isAssistant(item, id) ? { ...item, content } : item)),

    endStream: (id, meta = {}) =>
      set((s) => {
        if (!s.items.some((item) => isAssistant(item, id))) return s;
        const items = s.items.map((item): TimelineItem => {
          if (!isAssistant(item, id)) return item;
          const { routing: _old, ...rest } = item;
          return defined({
            ...rest,
            content: meta.content ?? item.content,
            streaming: false,
            model: meta.model ?? item.model,
            totalTokens: meta.totalTokens ?? item.totalTokens,
            cost: meta.cost ?? item.cost,
            routing: routingOf(meta),
          });
        });
        return { items, activeStreamItemId: s.activeStreamItemId === id ? null : s.activeStreamItemId };
      }),

    setScrollPosition: (conversationId, position) =>
      set((s) => {
        const stored = s.scrollPositions[conversationId];
        if (conversationId === "") return s;
        if (stored?.scrollTop === position.scrollTop && stored.stuckToBottom === position.stuckToBottom) {
          return s;
        }
        return { scrollPositions: { ...s.scrollPositions, [conversationId]: { ...position } } };
      }),

    clearScrollPosition: (conversationId) =>
      set((s) => {
        const { [conversationId]: _removed, ...rest } = s.scrollPositions;
        return { scrollPositions: rest };
      }),

    reset: () => set({ ...initialData }),
  };
});
