// The canonical tool names the agent may ask for, the older aliases that resolve to them, and the
// attributes other surfaces read: the permission scope (the approval category), the chat-mode
// permission, plan-mode admission and selection guidance.

export type ToolAutoApproveCategory =
  "read" | "write" | "execute" | "browser" | "mcp" | "subtasks" | "mode" | "question" | "todo";
export type ToolPermissionScope = ToolAutoApproveCategory | "safe";
export type ToolModePermission = "read" | "write" | "terminal" | "git" | "search" | "web";
export type ToolSelectionIntent =
  "inspect" | "search" | "create" | "edit" | "delete" | "terminal" | "git" | "browser" | "mcp" | "coordinate";
export type ToolSideEffect = "none" | "read" | "write" | "execute" | "network" | "git";
export type ToolSurface = "vscode" | "desktop" | "gateway" | "native" | "mcp";

export interface ToolCatalogEntry {
  name: string;
  aliases?: readonly string[];
  autoApproveCategory?: ToolAutoApproveCategory;
  permissionScope?: ToolPermissionScope;
  modePermission?: ToolModePermission;
  planModeAllowed?: boolean;
  readOnlyHint?: boolean;
  promptVisible?: boolean;
  intent?: ToolSelectionIntent;
  preferredFor?: readonly string[];
  useWhen?: string;
  avoidWhen?: string;
  sideEffects?: readonly ToolSideEffect[];
  retrySafe?: boolean;
  requiresWorkspace?: boolean;
  requiresApproval?: boolean;
  surfaceCompatibility?: readonly ToolSurface[];
}

type Guidance = Pick<
  ToolCatalogEntry,
  "intent" | "preferredFor" | "useWhen" | "avoidWhen" | "sideEffects" | "retrySafe" | "surfaceCompatibility"
>;

// One compact row per tool: name, aliases, scope (also the auto-approve category), mode
// permission, plan-mode admission, read-only hint, prompt visibility.
type Row = [
  string,
  readonly string[],
  ToolAutoApproveCategory,
  ToolModePermission | null,
  boolean | null,
  boolean | null,
  boolean | null,
];

const ROWS: readonly Row[] = [
  ["read_file", [], "read", "read", true, true, true],
  ["list_files", ["list_dir", "list_directory"], "read", "read", true, true, true],
  ["get_file_info", [], "read", "read", true, true, true],
  ["file_exists", [], "read", "read", true, true, null],
  ["search_in_files", ["search_files"], "read", "search", false, true, true],
  ["search_code", [], "read", "search", false, true, true],
  ["find_references", [], "read", "search", false, true, true],
  ["grep_search", [], "read", "search", true, true, null],
  ["codebase_search", [], "read", "search", true, true, null],
  ["file_search", [], "read", "search", true, true, null],
  ["semantic_search", [], "read", "search", true, true, null],
  ["get_diagnostics", [], "read", "search", true, true, null],
  ["get_symbols", [], "read", "search", true, true, null],
  ["get_references", [], "read", "search", true, true, null],
  ["get_definition", [], "read", "search", true, true, null],
  ["go_to_definition", [], "read", "search", true, true, null],
  ["create_file", ["write_file"], "write", "write", false, false, true],
  ["update_file", ["edit_file"], "write", "write", false, false, true],
  ["delete_file", [], "write", "write", false, false, true],
  ["create_directory", [], "write", "write", false, false, null],
  ["delete_directory", [], "write", "write", false, false, null],
  ["copy_file", [], "write", "write", false, false, null],
  ["move_file", [], "write", "write", false, false, null],
  ["search_replace", [], "write", "write", false, false, true],
  ["insert_at_line", [], "write", "write", false, false, true],
  ["batch_edit_files", [], "write", "write", false, false, true],
  ["execute_command", ["run_command", "terminal_exec"], "execute", "terminal", false, false, true],
  ["run_terminal_command", ["run_terminal"], "execute", "terminal", false, false, true],
  ["git_status", [], "read", "git", true, true, true],
  ["git_diff", [], "read", "git", true, true, true],
  ["git_log", [], "read", "git", true, true, null],
  ["git_blame", [], "read", "git", true, true, null],
  ["git_add", ["git_stage"], "write", "git", false, false, true],
  ["git_commit", [], "write", "git", false, false, true],
  ["git_pull", [], "write", "git", false, false, true],
  ["git_push", [], "write", "git", false, false, true],
  ["search_web", ["web_search"], "browser", "web", true, true, true],
  ["read_url", ["fetch_url"], "browser", "web", true, true, true],
  ["docs_list_sources", ["list_docs_sources"], "browser", "web", true, true, true],
  ["docs_search", ["official_docs_search", "search_docs"], "browser", "web", true, true, true],
  ["docs_get_documentation", ["get_docs", "get_documentation"], "browser", "web", true, true, true],
  ["browser_open", [], "browser", "web", false, false, null],
  ["browser_navigate", [], "browser", "web", false, false, true],
  ["browser_click", [], "browser", "web", false, false, true],
  ["browser_type", [], "browser", "web", false, false, null],
  ["browser_get_elements", [], "browser", "web", false, true, null],
  ["browser_screenshot", [], "browser", "web", false, true, true],
  ["browser_close", [], "browser", "web", false, false, null],
  ["web_screenshot", [], "browser", "web", false, true, true],
  ["mcp_tool", [], "mcp", null, null, null, null],
  ["create_subtask", [], "subtasks", null, null, null, null],
  ["update_plan", [], "subtasks", null, null, null, null],
  ["ask_user", [], "question", null, null, null, null],
  ["update_todo", [], "todo", null, null, null, null],
  ["create_todo", [], "todo", null, null, null, null],
];

const DOCS_GUIDANCE: Guidance = {
  intent: "search",
  useWhen: "the answer depends on a library's official documentation",
  sideEffects: ["network"],
  retrySafe: true,
  surfaceCompatibility: ["gateway"],
};

const GUIDANCE: Readonly<Record<string, Guidance>> = {
  read_file: {
    intent: "inspect",
    preferredFor: ["reading one known file"],
    useWhen: "the path of the file is known",
    avoidWhen: "searching for text across many files",
    sideEffects: ["read"],
    retrySafe: true,
  },
  list_files: {
    intent: "inspect",
    preferredFor: ["exploring a folder"],
    useWhen: "the layout of a folder is unknown",
    sideEffects: ["read"],
    retrySafe: true,
  },
  search_in_files: {
    intent: "search",
    preferredFor: ["finding text across the workspace"],
    useWhen: "the file that holds a text is unknown",
    sideEffects: ["read"],
    retrySafe: true,
  },
  create_file: {
    intent: "create",
    preferredFor: ["adding a new file"],
    avoidWhen: "the file already exists and only part of it changes",
    sideEffects: ["write"],
    retrySafe: false,
  },
  update_file: {
    intent: "edit",
    preferredFor: ["replacing a whole file"],
    avoidWhen: "only a few lines change",
    sideEffects: ["write"],
    retrySafe: false,
  },
  search_replace: {
    intent: "edit",
    preferredFor: ["small targeted edits"],
    useWhen: "the text to change is known exactly",
    sideEffects: ["write"],
    retrySafe: false,
  },
  insert_at_line: {
    intent: "edit",
    preferredFor: ["adding lines at a known place"],
    sideEffects: ["write"],
    retrySafe: false,
  },
  batch_edit_files: {
    intent: "edit",
    preferredFor: ["the same change in many files"],
    sideEffects: ["write"],
    retrySafe: false,
  },
  execute_command: {
    intent: "terminal",
    preferredFor: ["builds", "tests"],
    useWhen: "a project command must run",
    avoidWhen: "a file tool can do the same",
    sideEffects: ["execute"],
    retrySafe: false,
  },
  run_terminal_command: {
    intent: "terminal",
    preferredFor: ["builds", "tests"],
    useWhen: "a project command must run",
    avoidWhen: "a file tool can do the same",
    sideEffects: ["execute"],
    retrySafe: false,
  },
  git_status: { intent: "git", preferredFor: ["checking what changed"], sideEffects: ["read"], retrySafe: true },
  git_diff: { intent: "git", preferredFor: ["reviewing changes"], sideEffects: ["read"], retrySafe: true },
  docs_list_sources: DOCS_GUIDANCE,
  docs_search: DOCS_GUIDANCE,
  docs_get_documentation: DOCS_GUIDANCE,
};

function entryOf([name, aliases, scope, mode, plan, readOnly, prompt]: Row): ToolCatalogEntry {
  const entry: ToolCatalogEntry = { name, autoApproveCategory: scope, permissionScope: scope };
  if (aliases.length > 0) entry.aliases = aliases;
  if (mode !== null) entry.modePermission = mode;
  if (plan !== null) entry.planModeAllowed = plan;
  if (readOnly !== null) entry.readOnlyHint = readOnly;
  if (prompt !== null) entry.promptVisible = prompt;
  return { ...entry, ...GUIDANCE[name] };
}

export const TOOL_CATALOG: readonly ToolCatalogEntry[] = ROWS.map(entryOf);

export const CANONICAL_TOOL_NAMES: readonly string[] = TOOL_CATALOG.map((entry) => entry.name);

export const TOOL_NAME_ALIASES: Readonly<Record<string, string>> = Object.fromEntries(
  TOOL_CATALOG.flatMap((entry) => (entry.aliases ?? []).map((alias) => [alias, entry.name])),
);

export const KNOWN_TOOL_NAMES: readonly string[] = [
  ...new Set(TOOL_CATALOG.flatMap((entry) => [entry.name, ...(entry.aliases ?? [])])),
];

/** Each name and each of its aliases to the attribute, for the entries that have it. */
function mapByName<T>(read: (entry: ToolCatalogEntry) => T | undefined): Readonly<Record<string, T>> {
  const map: Record<string, T> = {};
  for (const entry of TOOL_CATALOG) {
    const value = read(entry);
    if (value === undefined) continue;
    for (const name of [entry.name, ...(entry.aliases ?? [])]) map[name] = value;
  }
  return map;
}

export const TOOL_MODE_PERMISSION_MAP = mapByName((entry) => entry.modePermission);
export const TOOL_AUTO_APPROVE_CATEGORY_MAP = mapByName((entry) => entry.autoApproveCategory);
export const TOOL_PERMISSION_SCOPE_MAP = mapByName((entry) => entry.permissionScope);

export const PLAN_MODE_ALLOWED_TOOL_NAMES: readonly string[] = TOOL_CATALOG.filter(
  (entry) => entry.planModeAllowed === true,
).map((entry) => entry.name);

export const PROMPT_VISIBLE_TOOL_NAMES: readonly string[] = TOOL_CATALOG.filter(
  (entry) => entry.promptVisible === true,
).map((entry) => entry.name);

const yesNo = (value: boolean) => (value ? "yes" : "no");

function guidanceLine(entry: ToolCatalogEntry): string | undefined {
  const parts: string[] = [];
  if (entry.intent !== undefined) parts.push(`intent=${entry.intent}`);
  if (entry.useWhen !== undefined) parts.push(`use_when=${entry.useWhen}`);
  if (entry.avoidWhen !== undefined) parts.push(`avoid_when=${entry.avoidWhen}`);
  if (entry.preferredFor !== undefined) parts.push(`preferred_for=${entry.preferredFor.join("; ")}`);
  if (entry.sideEffects !== undefined) parts.push(`side_effects=${entry.sideEffects.join(",")}`);
  if (entry.retrySafe !== undefined) parts.push(`retry_safe=${yesNo(entry.retrySafe)}`);
  if (entry.requiresWorkspace !== undefined) parts.push(`requires_workspace=${yesNo(entry.requiresWorkspace)}`);
  if (entry.requiresApproval !== undefined) parts.push(`requires_approval=${yesNo(entry.requiresApproval)}`);
  if (entry.surfaceCompatibility !== undefined) parts.push(`surfaces=${entry.surfaceCompatibility.join(",")}`);
  return parts.length > 0 ? parts.join(" | ") : undefined;
}

export const TOOL_SELECTION_GUIDANCE_MAP = mapByName(guidanceLine);

const hasOwn = (record: object, key: string) => Object.prototype.hasOwnProperty.call(record, key);

/** The canonical name of an alias, else the name unchanged. */
export function normalizeToolName(name: string): string {
  return hasOwn(TOOL_NAME_ALIASES, name) ? (TOOL_NAME_ALIASES[name] ?? name) : name;
}

export function isLegacyToolAlias(name: string): boolean {
  return hasOwn(TOOL_NAME_ALIASES, name);
}

export function isKnownToolName(name: string): boolean {
  return KNOWN_TOOL_NAMES.includes(name);
}

export function getToolCatalogEntry(name: string): ToolCatalogEntry | undefined {
  const canonical = normalizeToolName(name);
  return TOOL_CATALOG.find((entry) => entry.name === canonical);
}

export function getToolSelectionGuidance(name: string): string | undefined {
  if (hasOwn(TOOL_SELECTION_GUIDANCE_MAP, name)) return TOOL_SELECTION_GUIDANCE_MAP[name];
  const canonical = normalizeToolName(name);
  return hasOwn(TOOL_SELECTION_GUIDANCE_MAP, canonical) ? TOOL_SELECTION_GUIDANCE_MAP[canonical] : undefined;
}
