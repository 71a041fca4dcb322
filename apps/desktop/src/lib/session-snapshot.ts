// After a reconnect the gateway may still hold a plan waiting for acceptance or a cascade flow in
// progress for this runtime. The snapshot client asks for both after the handshake, accepts only
// the answers of its latest request, retries each surface once, and puts what it gets back into
// the timeline with a notice.
import { isJsonObject, readText, readTextList, type JsonObject } from "./gateway/gateway-message";
import { formatPlanStepDescription } from "./plan-step-description";
import {
  useTimelineStore,
  type CascadeStep,
  type CascadeStepStatus,
  type PlanStatus,
  type PlanStep,
  type PlanStepStatus,
} from "../stores/timeline-store";

export type SnapshotSurface = "plan" | "cascade";

export const SNAPSHOT_TIMEOUT_MS = 10_000;
export const RETRY_DELAY_MS = 3_000;

export const PLAN_STATUSES: readonly PlanStatus[] = [
  "draft",
  "accepted",
  "rejected",
  "in_progress",
  "completed",
  "cancelled",
  "failed",
];
const PLAN_STEP_STATUSES: readonly PlanStepStatus[] = [
  "pending",
  "in_progress",
  "completed",
  "failed",
  "skipped",
  "cancelled",
  "unknown",
];
export const CASCADE_STEP_STATUSES: readonly CascadeStepStatus[] = [
  "pending",
  "running",
  "waiting_approval",
  "completed",
  "failed",
  "skipped",
  "rejected",
];
// "accepted" is kept for older rows; a newly accepted plan is "in_progress".
const ACTIVE_PLAN_ORDER: readonly PlanStatus[] = ["in_progress", "accepted", "draft"];

interface Waiting {
  correlationId: string;
  retried: boolean;
  timeout: ReturnType<typeof setTimeout> | null;
  retry: ReturnType<typeof setTimeout> | null;
  workspaceId?: string;
  conversationId?: string;
}

interface SnapshotPlan {
  id: string;
  title?: string;
  status: PlanStatus;
  steps: PlanStep[];
  conversationId: string | null;
  workspaceId: string | null;
}

function oneOf<T extends string>(list: readonly T[], value: unknown, fallback: T): T {
  return typeof value === "string" && (list as readonly string[]).includes(value) ? (value as T) : fallback;
}

function readPlanStep(value: unknown): PlanStep | null {
  if (!isJsonObject(value) || typeof value.id !== "string") return null;
  const description = typeof value.description === "string" ? value.description : "";
  const step: PlanStep = {
    id: value.id,
    description: formatPlanStepDescription(description),
    status: oneOf(PLAN_STEP_STATUSES, value.status, "unknown"),
  };
  const files = readTextList(value.targetFiles);
  if (files.length > 0) step.targetFiles = files;
  return step;
}

function readPlan(value: unknown): SnapshotPlan | null {
  if (!isJsonObject(value) || typeof value.id !== "string") return null;
  const steps = Array.isArray(value.steps) ? value.steps.map(readPlanStep) : [];
  const plan: SnapshotPlan = {
    id: value.id,
    status: oneOf(PLAN_STATUSES, value.status, "draft"),
    steps: steps.filter((s): s is PlanStep => s !== null),
    conversationId: readText(value.conversationId),
    workspaceId: readText(value.workspaceId),
  };
  if (typeof value.title === "string") plan.title = value.title;
  return plan;
}

function readCascadeSteps(value: JsonObject): CascadeStep[] {
  const steps: CascadeStep[] = [];
  for (const [id, raw] of Object.entries(value)) {
    if (!isJsonObject(raw)) continue;
    const step: CascadeStep = {
      id,
      name: readText(raw.title) ?? readText(raw.name) ?? id,
      status: oneOf(CASCADE_STEP_STATUSES, raw.status, "pending"),
    };
    if (typeof raw.tool === "string") step.tool = raw.tool;
    if (typeof raw.error === "string") step.error = raw.error;
    steps.push(step);
  }
  return steps;
}

export class SessionSnapshotClient {
  private readonly waiting: Record<SnapshotSurface, Waiting | null> = { plan: null, cascade: null };
  private calls = 0;
  private disposed = false;

  constructor(private readonly send: (json: string) => Promise<unknown>) {}

  requestHydration(workspaceId?: string | null, conversationId?: string | null): void {
    if (this.disposed) return;
    this.stop("plan");
    this.stop("cascade");
    this.calls += 1;
    const correlationId = `snap-${this.calls}-${Date.now()}`;
    for (const surface of ["plan", "cascade"] as const) {
      const state: Waiting = { correlationId, retried: false, timeout: null, retry: null };
      if (readText(workspaceId) !== null) state.workspaceId = workspaceId as string;
      if (readText(conversationId) !== null) state.conversationId = conversationId as string;
      this.waiting[surface] = state;
      this.sendRequest(surface, state);
    }
  }

  onPlanSnapshotResponse(payload: JsonObject, correlationId: unknown): void {
    const state = this.accept("plan", correlationId);
    if (state === null) return;
    const plans = (Array.isArray(payload.plans) ? payload.plans : [])
      .map(readPlan)
      .filter((p): p is SnapshotPlan => p !== null)
      .filter((p) => ACTIVE_PLAN_ORDER.includes(p.status))
      .filter((p) => state.conversationId === undefined || p.conversationId === state.conversationId)
      .filter((p) => state.workspaceId === undefined || p.workspaceId === state.workspaceId);
    const chosen = ACTIVE_PLAN_ORDER.map((status) => plans.find((p) => p.status === status)).find(
      (p) => p !== undefined,
    );
    if (chosen === undefined) return;
    const timeline = useTimelineStore.getState();
    const card: Parameters<typeof timeline.upsertPlanCard>[0] = {
      planId: chosen.id,
      status: chosen.status,
      steps: chosen.steps,
    };
    if (chosen.title !== undefined) card.title = chosen.title;
    timeline.upsertPlanCard(card);
    timeline.appendSystemNotice({ variant: "hydrated", text: "Resumed plan from server" });
  }

  onCascadeSnapshotResponse(payload: JsonObject, correlationId: unknown): void {
    if (this.accept("cascade", correlationId) === null) return;
    const flowId = readText(payload.flowId);
    if (flowId === null) return;
    const timeline = useTimelineStore.getState();
    const exists = timeline.items.some((i) => i.kind === "cascade-flow" && i.flowId === flowId);
    const flow: Parameters<typeof timeline.upsertCascadeFlow>[0] = { flowId };
    if (isJsonObject(payload.steps)) flow.steps = readCascadeSteps(payload.steps);
    if (!exists) flow.status = "running";
    timeline.upsertCascadeFlow(flow);
    timeline.appendSystemNotice({ variant: "hydrated", text: "Resumed cascade flow from server" });
  }

  onSnapshotError(surface: SnapshotSurface, correlationId: unknown, _reason?: string): void {
    const state = this.waiting[surface];
    if (state === null || state.correlationId !== correlationId) return;
    this.failed(surface, state);
  }

  dispose(): void {
    this.disposed = true;
    this.stop("plan");
    this.stop("cascade");
  }

  private accept(surface: SnapshotSurface, correlationId: unknown): Waiting | null {
    const state = this.waiting[surface];
    if (state === null || state.correlationId !== correlationId) return null;
    this.stop(surface);
    return state;
  }

  private stop(surface: SnapshotSurface): void {
    const state = this.waiting[surface];
    if (state === null) return;
    if (state.timeout !== null) clearTimeout(state.timeout);
    if (state.retry !== null) clearTimeout(state.retry);
    this.waiting[surface] = null;
  }

  private failed(surface: SnapshotSurface, state: Waiting): void {
    if (state.timeout !== null) clearTimeout(state.timeout);
    state.timeout = null;
    if (state.retried) {
      this.stop(surface);
      return;
    }
    state.retried = true;
    state.retry = setTimeout(() => {
      state.retry = null;
      if (this.disposed || this.waiting[surface] !== state) return;
      this.sendRequest(surface, state);
    }, RETRY_DELAY_MS);
  }

  private sendRequest(surface: SnapshotSurface, state: Waiting): void {
    state.timeout = setTimeout(() => this.failed(surface, state), SNAPSHOT_TIMEOUT_MS);
    const data: JsonObject = {};
    if (surface === "plan") {
      if (state.workspaceId !== undefined) data.workspaceId = state.workspaceId;
      if (state.conversationId !== undefined) data.conversationId = state.conversationId;
    }
    const type = surface === "plan" ? "plan_snapshot_request" : "cascade_snapshot_request";
    const json = JSON.stringify({ type, correlationId: state.correlationId, data });
    // A failed send is covered by the time-out.
    void this.send(json).catch(() => {});
  }
}

let installed: SessionSnapshotClient | null = null;

/** Installs the page's one client, disposing the one it replaces. */
export function setSessionSnapshotClient(client: SessionSnapshotClient | null): void {
  if (installed !== null && installed !== client) installed.dispose();
  installed = client;
}

export function getSessionSnapshotClient(): SessionSnapshotClient | null {
  return installed;
}
