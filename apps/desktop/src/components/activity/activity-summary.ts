// Pure reading of the activity entities for the Activity strip: which entities failed or are still
// active, the one-line summary, and the persisted width of the run details panel.
import { t } from "@lingui/core/macro";

import { parseToolArgsPreview, toolDisplay } from "../../lib/tool-display";
import type { ActivityEntity, ToolActivity } from "../../stores/activity-store";

export function isFailedEntity(entity: ActivityEntity): boolean {
  switch (entity.kind) {
    case "tool":
    case "cascade-step":
    case "cascade-flow":
      return entity.status === "failed";
    case "plan":
      return entity.plan.status === "failed";
    case "activity-update":
      return entity.items.some((item) => item.status === "failed");
  }
}

export function isActiveEntity(entity: ActivityEntity): boolean {
  switch (entity.kind) {
    case "tool":
      return entity.status === "running";
    case "plan":
      return entity.plan.status === "draft" || entity.plan.status === "in_progress";
    case "cascade-step":
      return entity.status === "running" || entity.status === "waiting_approval";
    case "cascade-flow":
      return false;
    case "activity-update":
      return entity.items.some((item) => item.status === "in_progress" || item.status === "pending");
  }
}

/** The entities of `conversationId`, oldest first. */
export function conversationEntities(items: readonly ActivityEntity[], conversationId: string | null) {
  return items.filter((item) => item.conversationId === conversationId).sort((a, b) => a.ts - b.ts);
}

export function toolDisplayOf(entity: ToolActivity) {
  return toolDisplay(entity.name, parseToolArgsPreview(entity.argsPreview), entity.status, entity.errorMessage);
}

function describe(entity: ActivityEntity): string {
  switch (entity.kind) {
    case "plan": {
      const id = entity.plan.id;
      return entity.plan.title ?? t`Plan ${id}`;
    }
    case "tool": {
      const word = { running: t`Running`, completed: t`Completed`, failed: t`Failed` }[entity.status];
      return `${word}: ${entity.name}`;
    }
    case "cascade-step":
      return `${entity.status.replace("_", " ")}: ${entity.stepName}`;
    case "cascade-flow":
      return `${entity.status}: ${entity.flowId}`;
    case "activity-update": {
      const open = entity.items.find((item) => item.status === "in_progress" || item.status === "pending");
      return (open ?? entity.items.at(-1))?.label ?? entity.title ?? entity.requestId;
    }
  }
}

export type SummaryTone = "danger" | "active" | "success" | "neutral";

/** The summary line: the latest failure, else the latest active entity, else the latest entity. */
export function activitySummary(sorted: readonly ActivityEntity[]): { text: string; tone: SummaryTone } {
  const latest = (test: (e: ActivityEntity) => boolean) => sorted.filter(test).at(-1);
  const failed = latest(isFailedEntity);
  if (failed !== undefined) return { text: describe(failed), tone: "danger" };
  const active = latest(isActiveEntity);
  if (active !== undefined) return { text: describe(active), tone: "active" };
  const last = sorted.at(-1);
  if (last === undefined) return { text: "", tone: "neutral" };
  return { text: describe(last), tone: "success" };
}

export const RUN_DETAILS_WIDTH_KEY = "kv.activity.runDetails.width";
const DEFAULT_WIDTH = 440;
const MIN_WIDTH = 320;
const MAX_WIDTH = 720;

/** The panel width clamped to 320..720 and to the window width minus 32, never below 320. */
export function clampRunDetailsWidth(width: number, windowWidth: number): number {
  const upper = Math.max(MIN_WIDTH, Math.min(MAX_WIDTH, windowWidth - 32));
  return Math.min(upper, Math.max(MIN_WIDTH, width));
}

/** The stored width (not a positive integer: 440), clamped to the window. */
export function readRunDetailsWidth(windowWidth: number): number {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(RUN_DETAILS_WIDTH_KEY);
  } catch {
    stored = null;
  }
  const parsed = stored !== null && /^\d+$/.test(stored.trim()) ? Number(stored.trim()) : Number.NaN;
  const width = Number.isInteger(parsed) && parsed > 0 ? parsed : DEFAULT_WIDTH;
  return clampRunDetailsWidth(width, windowWidth);
}

export function writeRunDetailsWidth(width: number): void {
  try {
    localStorage.setItem(RUN_DETAILS_WIDTH_KEY, String(width));
  } catch {
    // The default width serves when storage is unavailable.
  }
}
