// Display texts of routing values and capability keys, and two small text helpers shared by the
// chat and status views. A value outside a table is shown as it came; an empty one shows nothing.
// The tier chip and the origin note of a message come from the active catalogue at each call, so
// their callers look them up while rendering.
import { t } from "@lingui/core/macro";

import type { ItemRouting } from "../stores/timeline-store";
import type { MessageOrigin } from "../types/session";

const SURFACE_MODE_LABELS: Record<string, string> = {
  chat: "Chat",
  agent: "Agent",
  plan: "Plan",
  cascade: "Cascade",
};

const EXECUTION_ROUTE_LABELS: Record<string, string> = {
  FAST: "Fast",
  BUILD: "Build",
  FIX: "Fix",
  ARCHITECT: "Architect",
};

const WORKFLOW_PHASE_LABELS: Record<string, string> = {
  plan: "Plan",
  build: "Build",
  fix: "Fix",
  verify: "Verify",
  brainstorm: "Brainstorm",
  default: "Default",
};

const CAPABILITY_LABELS: Record<string, string> = {
  chat: "Chat",
  stream: "Streaming",
  plan_mode: "Plan mode",
  tool_approval: "Tool approval",
  batch_approval: "Batch approval",
  cascade: "Cascade",
  checkpoint: "Checkpoints",
  cloud_agent: "Background agents",
  terminal: "Terminal",
  browser: "Browser",
  preview: "Preview",
  inline_edit: "Inline edit",
  mcp: "MCP",
  brainstorm: "Brainstorm",
  tdd: "TDD",
  verification: "Verification",
};

function lookUp(table: Record<string, string>, value: string | undefined): string | null {
  if (value === undefined || value === "") return null;
  return Object.hasOwn(table, value) ? (table[value] ?? value) : value;
}

export const surfaceModeLabel = (value: string | undefined) => lookUp(SURFACE_MODE_LABELS, value);
export const executionRouteLabel = (value: string | undefined) => lookUp(EXECUTION_ROUTE_LABELS, value);
export const workflowPhaseLabel = (value: string | undefined) => lookUp(WORKFLOW_PHASE_LABELS, value);

export function capabilityLabel(key: string): string {
  return Object.hasOwn(CAPABILITY_LABELS, key) ? (CAPABILITY_LABELS[key] ?? key) : key.replaceAll("_", " ");
}

export function pluralize(count: number, singular: string, plural: string = `${singular}s`): string {
  return `${count} ${count === 1 ? singular : plural}`;
}

/** The last non-empty segment of `path` split at "/" or "\\", or "" when it has none. */
export function basename(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  return trimmed.slice(cut + 1);
}

export interface RouteBadgeLabels {
  /** The surface mode, execution route and workflow phase labels joined by " · ", or null. */
  route: string | null;
  /** The model tier followed by " tier", or null. */
  tier: string | null;
  /** The routing reason, shown as the badge's tooltip. */
  reason: string | null;
}

export function routeBadgeLabels(routing: ItemRouting | undefined): RouteBadgeLabels {
  const parts = [
    surfaceModeLabel(routing?.surfaceMode),
    executionRouteLabel(routing?.executionRoute),
    workflowPhaseLabel(routing?.workflowPhase),
  ].filter((label): label is string => label !== null);
  const tier = routing?.modelTier;
  const reason = routing?.routingReason;
  return {
    route: parts.length > 0 ? parts.join(" · ") : null,
    tier: tier !== undefined ? t`${tier} tier` : null,
    reason: reason !== undefined && reason !== "" ? reason : null,
  };
}

/** The note under a user message sent from elsewhere; none for the desktop's own messages. */
export function originLabel(origin: MessageOrigin | undefined): string | null {
  if (origin === undefined || origin === "desktop") return null;
  const source = origin === "codex" ? "Codex" : origin;
  return t`from ${source}`;
}
