// TODO findings: the identity, priority and category of a locally scanned finding, the checks of
// the gateway's TODO records, and the tab's display order.
import type { TodoItem, TodoSummary } from "../../stores/todo-store";
import type { TodoScanItem } from "../../types/native-ipc";
import { isJsonObject, readNumber, readText } from "../gateway/gateway-message";

export const TODO_TYPE_ORDER = ["FIXME", "HACK", "TODO", "NOTE"];

/** Base64 of "<fileUri>:<line>" in UTF-8: unique per finding of one scan. */
export function generateTodoId(fileUri: string, line: number): string {
  const bytes = new TextEncoder().encode(`${fileUri}:${line}`);
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

const HIGH_WORDS = ["urgent", "critical", "important", "asap", "security"];
const LOW_WORDS = ["maybe", "consider", "nice to have", "optional"];

export function inferPriority(text: string, type: string): "low" | "medium" | "high" {
  const lower = text.toLowerCase();
  if (type === "FIXME" || HIGH_WORDS.some((word) => lower.includes(word))) return "high";
  if (type === "NOTE" || LOW_WORDS.some((word) => lower.includes(word))) return "low";
  return "medium";
}

const CATEGORY_WORDS: readonly (readonly [string, readonly string[]])[] = [
  ["refactoring", ["refactor", "cleanup", "clean up"]],
  ["testing", ["test", "spec", "coverage"]],
  ["documentation", ["doc", "comment", "readme"]],
  ["performance", ["perf", "performance", "optimize", "slow"]],
  ["security", ["security", "auth", "permission", "vulnerability"]],
  ["bugfix", ["bug", "fix", "error", "issue"]],
  ["feature", ["feature", "implement", "add"]],
  ["deprecation", ["deprecate", "remove", "delete"]],
];

/** The first category one of whose words the text contains, else "general". */
export function inferCategory(text: string): string {
  const lower = text.toLowerCase();
  return CATEGORY_WORDS.find(([, words]) => words.some((word) => lower.includes(word)))?.[0] ?? "general";
}

export function toTodoItem(item: TodoScanItem): TodoItem {
  return {
    ...item,
    id: generateTodoId(item.fileUri, item.line),
    priority: inferPriority(item.text, item.type),
    category: inferCategory(item.text),
  };
}

const OPTIONAL_TEXTS = ["relativePath", "sourceLine", "assignee", "language", "lastModifiedAt", "category"] as const;
const OPTIONAL_NUMBERS = ["column", "ageDays", "riskScore"] as const;
const OPTIONAL_LABELS = ["freshness", "riskLevel", "priority"] as const;

/** A gateway record as an item, or null without its id, text, file, type and numeric line. */
export function coerceTodoItem(value: unknown): TodoItem | null {
  if (!isJsonObject(value)) return null;
  const id = readText(value.id);
  const text = readText(value.text);
  const fileUri = readText(value.fileUri);
  const type = readText(value.type);
  const line = readNumber(value.line);
  if (id === null || text === null || fileUri === null || type === null || line === null) return null;
  const item: TodoItem = { id, text, fileUri, line, type };
  for (const key of OPTIONAL_TEXTS) {
    const field = readText(value[key]);
    if (field !== null) item[key] = field;
  }
  for (const key of OPTIONAL_NUMBERS) {
    const field = readNumber(value[key]);
    if (field !== null) item[key] = field;
  }
  // Kept as sent: the gateway's value sets may grow.
  for (const key of OPTIONAL_LABELS) {
    const field = readText(value[key]);
    if (field !== null) item[key] = field;
  }
  return item;
}

export function coerceTodoItems(value: unknown): TodoItem[] {
  if (!Array.isArray(value)) return [];
  return value.map(coerceTodoItem).filter((item): item is TodoItem => item !== null);
}

function numberEntries(value: unknown): Record<string, number> {
  if (!isJsonObject(value)) return {};
  const entries: Record<string, number> = {};
  for (const [key, count] of Object.entries(value)) if (typeof count === "number") entries[key] = count;
  return entries;
}

export function coerceTodoSummary(value: unknown): TodoSummary | null {
  if (!isJsonObject(value)) return null;
  const { total, scannedFiles, matchedFiles, durationMs, lastScanAt } = value;
  if (
    typeof total !== "number" ||
    typeof scannedFiles !== "number" ||
    typeof matchedFiles !== "number" ||
    typeof durationMs !== "number" ||
    typeof lastScanAt !== "string"
  ) {
    return null;
  }
  return {
    total,
    scannedFiles,
    matchedFiles,
    durationMs,
    lastScanAt,
    byType: numberEntries(value.byType),
    byAssignee: numberEntries(value.byAssignee),
    highRiskCount: readNumber(value.highRiskCount) ?? 0,
    staleCount: readNumber(value.staleCount) ?? 0,
  };
}

export function coerceTodoCategories(value: unknown): Record<string, TodoItem[]> {
  if (!isJsonObject(value)) return {};
  return Object.fromEntries(Object.entries(value).map(([name, items]) => [name, coerceTodoItems(items)]));
}

/** A type outside the known four sorts first. */
const typeRank = (type: string) => TODO_TYPE_ORDER.indexOf(type);

export const todoPathLabel = (item: TodoItem) => item.relativePath ?? item.fileUri;

/** A sorted copy: risk descending, then type, path and line. */
export function sortTodoItems(items: readonly TodoItem[]): TodoItem[] {
  return [...items].sort(
    (a, b) =>
      (b.riskScore ?? 0) - (a.riskScore ?? 0) ||
      typeRank(a.type) - typeRank(b.type) ||
      todoPathLabel(a).localeCompare(todoPathLabel(b)) ||
      a.line - b.line,
  );
}

export const MAX_CATEGORY_CHIPS = 8;

/** The categories by item count descending, then name; the first eight. */
export function categoryChips(categories: Record<string, TodoItem[]>): { name: string; count: number }[] {
  return Object.entries(categories)
    .map(([name, items]) => ({ name, count: items.length }))
    .sort((a, b) => b.count - a.count || a.name.localeCompare(b.name))
    .slice(0, MAX_CATEGORY_CHIPS);
}

/** The path a row shows: the relative path, else the file's last segment, else the file. */
export function todoRowPathLabel(item: TodoItem): string {
  if (item.relativePath !== undefined) return item.relativePath;
  return (
    item.fileUri
      .split(/[/\\]/)
      .filter((segment) => segment !== "")
      .pop() ?? item.fileUri
  );
}

export function todoAgeLabel(ageDays: number): string {
  return ageDays === 1 ? "1 day old" : `${ageDays} days old`;
}

export type TodoEmptyState = { title: string; detail: string };

export function todoEmptyState(state: {
  scanning: boolean;
  syncing: boolean;
  summary: { lastScanAt: string; scannedFiles: number } | null;
}): TodoEmptyState {
  const working = "Kestrovale is collecting workspace comments and syncing them to the shared backend.";
  if (state.scanning) return { title: "Scanning files…", detail: working };
  if (state.syncing) return { title: "Syncing results…", detail: working };
  if (state.summary !== null && state.summary.lastScanAt !== "") {
    const files = state.summary.scannedFiles;
    return {
      title: "No TODO comments found",
      detail: `${files} supported ${files === 1 ? "file" : "files"} scanned; no TODO, FIXME, HACK, or NOTE markers were found.`,
    };
  }
  return {
    title: "No TODO snapshot yet",
    detail: "Run a workspace scan to surface TODOs, FIXMEs, HACKs, and NOTE comments here.",
  };
}
