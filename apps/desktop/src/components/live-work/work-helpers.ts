// Pure helpers of the live work surfaces: the headline, tool counts, counters, file edits, recent
// actions, durations and elapsed time, all derived from the activity entities at render time.
import { plural } from "@lingui/core/macro";

import { parseToolArgsPreview, toolDisplay } from "../../lib/tool-display";
import type { ActivityEntity, ToolActivity } from "../../stores/activity-store";
import { isActiveEntity } from "../activity/activity-summary";

export const READ_TOOLS = ["read_file"];
export const SCAN_TOOLS = ["list_files"];
export const SEARCH_TOOLS = ["search_in_files"];
export const COMMAND_TOOLS = ["execute_command", "run_command", "run_terminal_command"];
export const FILE_EDIT_TOOLS = ["create_file", "write_file", "update_file", "insert_at_line", "search_replace"];
const EDIT_COUNT_TOOLS = [...FILE_EDIT_TOOLS, "delete_file"];

export interface WorkSummary {
  totalTools: number;
  activeTools: number;
  completedTools: number;
  failedTools: number;
  filesTouched: number;
}

export interface WorkCounter {
  label: string;
  count: number;
  tone: "read" | "scan" | "search" | "command" | "edit";
}

export interface RecentWorkItem {
  id: string;
  toolName: string;
  title: string;
  detail?: string;
  status: ToolActivity["status"];
  executionTimeMs?: number;
}

export interface FileEditPreview {
  path: string;
  additions: number | null;
  deletions: number | null;
  status: "created" | "deleted" | "updated" | "editing";
  verified: boolean;
  truncated: boolean;
}

export const toolsOf = (entities: readonly ActivityEntity[]) =>
  entities.filter((e): e is ToolActivity => e.kind === "tool");

export const argsOf = (tool: ToolActivity) => parseToolArgsPreview(tool.argsPreview) ?? {};

export function displayOf(tool: ToolActivity) {
  return toolDisplay(tool.name, parseToolArgsPreview(tool.argsPreview), tool.status, tool.errorMessage);
}

/** The technical line of a tool: the display's raw label and value, else its detail. */
export function toolDetail(tool: ToolActivity): string | undefined {
  const display = displayOf(tool);
  if (display.rawLabel !== undefined && display.rawValue !== undefined) {
    return `${display.rawLabel}: ${display.rawValue}`;
  }
  return display.detail;
}

function firstNumber(sources: readonly Record<string, unknown>[], keys: readonly string[]): number | null {
  for (const source of sources) {
    for (const key of keys) {
      const value = source[key];
      if (typeof value === "number" && Number.isFinite(value)) return value;
    }
  }
  return null;
}

function firstString(sources: readonly Record<string, unknown>[], keys: readonly string[]): string | null {
  for (const source of sources) {
    for (const key of keys) {
      const value = source[key];
      if (typeof value === "string" && value !== "") return value;
    }
  }
  return null;
}

const OPERATION_STATUS: Record<string, FileEditPreview["status"]> = {
  create: "created",
  delete: "deleted",
  update: "updated",
  insert: "updated",
  search_replace: "updated",
};

export function fileEditFromTool(tool: ToolActivity): FileEditPreview | null {
  if (!FILE_EDIT_TOOLS.includes(tool.name)) return null;
  const args = argsOf(tool);
  const diff =
    typeof tool.diffData === "object" && tool.diffData !== null && !Array.isArray(tool.diffData)
      ? (tool.diffData as Record<string, unknown>)
      : null;
  const path =
    (diff !== null ? firstString([diff], ["filePath", "path"]) : null) ??
    firstString([args], ["path", "file_path", "filePath"]);
  if (path === null) return null;
  const additions =
    (diff !== null ? firstNumber([diff], ["addedLines", "additions"]) : null) ??
    firstNumber([args], ["additions", "linesAdded", "addedLines"]);
  const deletions =
    (diff !== null ? firstNumber([diff], ["removedLines", "deletions"]) : null) ??
    firstNumber([args], ["deletions", "linesRemoved", "removedLines"]);
  const operation = diff !== null && typeof diff.operation === "string" ? OPERATION_STATUS[diff.operation] : undefined;
  const status =
    operation ?? (tool.status !== "completed" ? "editing" : tool.name === "create_file" ? "created" : "updated");
  return {
    path,
    additions,
    deletions,
    status,
    verified: diff !== null || additions !== null || deletions !== null,
    truncated: diff?.truncated === true,
  };
}

/** One edit per path in first-seen order (a later edit replaces the content), the last three. */
export function buildFileEdits(tools: readonly ToolActivity[]): FileEditPreview[] {
  const byPath = new Map<string, FileEditPreview>();
  for (const tool of tools) {
    const edit = fileEditFromTool(tool);
    if (edit !== null) byPath.set(edit.path, edit);
  }
  return [...byPath.values()].slice(-3);
}

export function buildSummary(tools: readonly ToolActivity[]): WorkSummary {
  const paths = new Set<string>();
  for (const tool of tools) {
    const edit = fileEditFromTool(tool);
    if (edit !== null) paths.add(edit.path);
  }
  return {
    totalTools: tools.length,
    activeTools: tools.filter((t) => t.status === "running").length,
    completedTools: tools.filter((t) => t.status === "completed").length,
    failedTools: tools.filter((t) => t.status === "failed").length,
    filesTouched: paths.size,
  };
}

export function countTools(tools: readonly ToolActivity[], names: readonly string[]): number {
  return tools.filter((t) => names.includes(t.name)).length;
}

// The chip shows the count before the label, so the label is the word alone, in the form the count asks for.
const COUNTER_LABELS: Record<WorkCounter["tone"], (count: number) => string> = {
  read: (count) => plural(count, { one: "file read", other: "files read" }),
  scan: (count) => plural(count, { one: "folder scan", other: "folder scans" }),
  search: (count) => plural(count, { one: "search", other: "searches" }),
  command: (count) => plural(count, { one: "command", other: "commands" }),
  edit: (count) => plural(count, { one: "edit", other: "edits" }),
};

export function buildCounters(tools: readonly ToolActivity[]): WorkCounter[] {
  const rows: [number, WorkCounter["tone"]][] = [
    [countTools(tools, READ_TOOLS), "read"],
    [countTools(tools, SCAN_TOOLS), "scan"],
    [countTools(tools, SEARCH_TOOLS), "search"],
    [countTools(tools, COMMAND_TOOLS), "command"],
    [countTools(tools, EDIT_COUNT_TOOLS), "edit"],
  ];
  return rows
    .filter(([count]) => count > 0)
    .map(([count, tone]) => ({ label: COUNTER_LABELS[tone](count), count, tone }));
}

export function buildRecentActions(tools: readonly ToolActivity[]): RecentWorkItem[] {
  return tools
    .slice(-4)
    .reverse()
    .map((tool) => {
      const item: RecentWorkItem = {
        id: tool.id,
        toolName: tool.name,
        title: displayOf(tool).title,
        status: tool.status,
      };
      const detail = toolDetail(tool);
      if (detail !== undefined) item.detail = detail;
      if (tool.executionTimeMs !== undefined) item.executionTimeMs = tool.executionTimeMs;
      return item;
    });
}

/** Under a second as whole milliseconds, then seconds with one decimal below ten. */
export function formatDuration(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)}ms`;
  const seconds = ms / 1000;
  return seconds < 10 ? `${seconds.toFixed(1)}s` : `${Math.round(seconds)}s`;
}

/** Whole seconds since `startedAt`, never negative: "42s" or "1m 15s". */
export function formatElapsed(startedAt: number, now: number): string {
  const seconds = Math.max(0, Math.floor((now - startedAt) / 1000));
  return seconds < 60 ? `${seconds}s` : `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

export function activeEntity(entities: readonly ActivityEntity[]): ActivityEntity | undefined {
  return entities.filter(isActiveEntity).at(-1) ?? entities.at(-1);
}

/** The headline and the technical line of the active entity. */
export function headlineOf(entity: ActivityEntity | undefined, locale: string): { status: string; detail?: string } {
  if (entity === undefined) return { status: locale === "tr" ? "Yanıt hazırlanıyor" : "Preparing response" };
  switch (entity.kind) {
    case "tool": {
      const detail = toolDetail(entity);
      return detail !== undefined ? { status: displayOf(entity).title, detail } : { status: displayOf(entity).title };
    }
    case "activity-update": {
      const item =
        entity.items.find((i) => i.status === "in_progress") ??
        entity.items.find((i) => i.status === "pending") ??
        entity.items.at(-1);
      return { status: item?.label ?? entity.title ?? "Working" };
    }
    case "plan": {
      const step =
        entity.plan.steps.find((s) => s.status === "in_progress") ??
        entity.plan.steps.find((s) => s.status === "pending");
      return { status: step?.description ?? entity.plan.title ?? "Planning" };
    }
    case "cascade-step":
      return {
        status: entity.status === "waiting_approval" ? `Waiting for approval: ${entity.stepName}` : entity.stepName,
      };
    case "cascade-flow":
      return { status: `Completed cascade ${entity.flowId}` };
  }
}
