// The routing vocabulary every AI request carries: the surface the user asked on, the execution
// route, the workflow phase and whether it runs interactively or as a background agent, with the
// rules that fill in what a caller leaves out.

export const SURFACE_MODES = ["chat", "agent", "plan", "cascade"] as const;
export const EXECUTION_ROUTES = ["FAST", "BUILD", "FIX", "ARCHITECT"] as const;
export const WORKFLOW_PHASES = ["analyze", "plan", "approve", "execute", "verify", "recover"] as const;
export const RUNTIME_EXECUTION_MODES = ["interactive", "background-agent"] as const;
export const MODEL_TIERS = ["simple", "medium", "complex", "premium"] as const;

export type SurfaceMode = (typeof SURFACE_MODES)[number];
export type ExecutionRoute = (typeof EXECUTION_ROUTES)[number];
export type WorkflowPhase = (typeof WORKFLOW_PHASES)[number];
export type RuntimeExecutionMode = (typeof RUNTIME_EXECUTION_MODES)[number];
export type ModelTier = (typeof MODEL_TIERS)[number];

/** The chat's own mode names. */
export type DesktopUiMode = "aiChat" | "agent" | "plan" | "cascade";

export interface CanonicalAIRouting {
  surfaceMode: SurfaceMode;
  executionRoute: ExecutionRoute;
  workflowPhase: WorkflowPhase;
  runtimeExecutionMode: RuntimeExecutionMode;
  planModeActive: boolean;
}

/** What an answer may report about its own routing. */
export interface AIRoutingMetadata {
  surfaceMode?: SurfaceMode;
  executionRoute?: ExecutionRoute;
  workflowPhase?: WorkflowPhase;
  modelTier?: ModelTier;
  provider?: string;
  model?: string;
  routingReason?: string;
}

export interface RoutingInput {
  surfaceMode?: unknown;
  executionRoute?: unknown;
  /** The older name under which some callers pass the execution route. */
  executionMode?: unknown;
  planModeActive?: boolean;
}

export interface CanonicalRoutingInput extends RoutingInput {
  workflowPhase?: unknown;
  runtimeExecutionMode?: unknown;
}

function folded(value: unknown, upper: boolean): string | null {
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  if (trimmed === "") return null;
  return upper ? trimmed.toUpperCase() : trimmed.toLowerCase();
}

function recognise<T extends string>(list: readonly T[], value: unknown, upper = false): T | null {
  const text = folded(value, upper);
  return text !== null && (list as readonly string[]).includes(text) ? (text as T) : null;
}

export const isSurfaceMode = (value: unknown): value is string => recognise(SURFACE_MODES, value) !== null;
export const isExecutionRoute = (value: unknown): value is string => recognise(EXECUTION_ROUTES, value, true) !== null;
export const isWorkflowPhase = (value: unknown): value is string => recognise(WORKFLOW_PHASES, value) !== null;
export const isRuntimeExecutionMode = (value: unknown): value is string =>
  recognise(RUNTIME_EXECUTION_MODES, value) !== null;

export function normalizeSurfaceMode(value: unknown, fallback: SurfaceMode = "agent"): SurfaceMode {
  return recognise(SURFACE_MODES, value) ?? fallback;
}

export function normalizeExecutionRoute(value: unknown, fallback: ExecutionRoute = "BUILD"): ExecutionRoute {
  return recognise(EXECUTION_ROUTES, value, true) ?? fallback;
}

export function normalizeWorkflowPhase(value: unknown, fallback: WorkflowPhase = "execute"): WorkflowPhase {
  return recognise(WORKFLOW_PHASES, value) ?? fallback;
}

export function normalizeRuntimeExecutionMode(
  value: unknown,
  fallback: RuntimeExecutionMode = "interactive",
): RuntimeExecutionMode {
  return recognise(RUNTIME_EXECUTION_MODES, value) ?? fallback;
}

export function uiModeToSurfaceMode(mode: unknown): SurfaceMode {
  switch (mode) {
    case "agent":
    case "plan":
    case "cascade":
      return mode;
    default:
      return "chat";
  }
}

const ROUTE_BY_SURFACE: Record<SurfaceMode, ExecutionRoute> = {
  chat: "FAST",
  plan: "ARCHITECT",
  cascade: "BUILD",
  agent: "BUILD",
};

export function inferExecutionRoute(input: RoutingInput): ExecutionRoute {
  const given = recognise(EXECUTION_ROUTES, input.executionRoute, true);
  if (given !== null) return given;
  if (!isSurfaceMode(input.surfaceMode) && input.planModeActive === true) return "ARCHITECT";
  const older = recognise(EXECUTION_ROUTES, input.executionMode, true);
  if (older !== null) return older;
  return ROUTE_BY_SURFACE[normalizeSurfaceMode(input.surfaceMode)];
}

export function inferWorkflowPhase(input: RoutingInput): WorkflowPhase {
  const surface = normalizeSurfaceMode(input.surfaceMode);
  const route = inferExecutionRoute(input);
  const planByFlag = !isSurfaceMode(input.surfaceMode) && input.planModeActive === true;
  if (planByFlag || surface === "plan" || route === "ARCHITECT") return "plan";
  if (route === "FIX" || route === "FAST") return "analyze";
  return "execute";
}

export function buildCanonicalAIRouting(input: CanonicalRoutingInput): CanonicalAIRouting {
  return {
    surfaceMode: normalizeSurfaceMode(input.surfaceMode),
    executionRoute: inferExecutionRoute(input),
    workflowPhase: recognise(WORKFLOW_PHASES, input.workflowPhase) ?? inferWorkflowPhase(input),
    runtimeExecutionMode: normalizeRuntimeExecutionMode(input.runtimeExecutionMode),
    planModeActive: input.planModeActive === true,
  };
}
