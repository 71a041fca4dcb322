// The display model of a tool call shared by the approval card, the activity views and the
// timeline: a title in plain language, a detail line, the target and the raw parameters.
// Labels come from the active catalogue at each call, so a later language change applies.
import { i18n } from "@lingui/core";
import { msg } from "@lingui/core/macro";

import { isJsonObject } from "./gateway/gateway-message";
import { basename, COMMAND_KEYS, FILE_PATH_KEYS, firstText, summarizeCommand } from "./tool-humanize";

export { basename } from "./tool-humanize";

export type ToolRunStatus = "running" | "completed" | "failed" | "pending" | "approved" | "executing" | "rejected";

export interface ToolDisplay {
  title: string;
  detail?: string;
  target?: string;
  rawLabel?: string;
  rawValue?: string;
}

const LABELS = {
  commandDetailsUnavailable: msg`Command details are not available yet.`,
  fileDetailsUnavailable: msg`File details are not available yet.`,
  folder: msg`Folder`,
  file: msg`File`,
  command: msg`Command`,
  parameters: msg`Parameters`,
  terminalRunning: msg`Running a terminal command`,
  terminalCompleted: msg`Terminal command completed`,
  testsRunning: msg`Running tests`,
  testsCompleted: msg`Tests completed`,
  typecheckRunning: msg`Checking TypeScript`,
  typecheckCompleted: msg`TypeScript checked`,
  lintRunning: msg`Checking lint rules`,
  lintCompleted: msg`Lint rules checked`,
  inspectRunning: msg`Inspecting project files`,
  inspectCompleted: msg`Project files inspected`,
  terminalOutputRunning: msg`Checking terminal output`,
  terminalOutputCompleted: msg`Terminal output checked`,
  gitStatusRunning: msg`Checking git status`,
  gitStatusCompleted: msg`Git status checked`,
  gitDiffRunning: msg`Reviewing local changes`,
  gitDiffCompleted: msg`Local changes reviewed`,
  reading: msg`Reading`,
  read: msg`Read`,
  scanning: msg`Scanning`,
  scanned: msg`Scanned`,
  searching: msg`Searching`,
  searched: msg`Searched`,
  creating: msg`Creating`,
  created: msg`Created`,
  editing: msg`Editing`,
  updated: msg`Updated`,
  deleting: msg`Deleting`,
  deleted: msg`Deleted`,
  creatingFolder: msg`Creating folder`,
  createdFolder: msg`Created folder`,
  deletingFolder: msg`Deleting folder`,
  deletedFolder: msg`Deleted folder`,
  aFile: msg`a file`,
  currentFolder: msg`the current folder`,
  projectFiles: msg`project files`,
  toolFailed: msg`Tool failed`,
  toolReturnedError: msg`The tool returned an error.`,
};

type LabelKey = keyof typeof LABELS;

const label = (key: LabelKey): string => i18n._(LABELS[key]);

/** The completed form for status "completed", the running form for any other status or none. */
const verbFor = (status: ToolRunStatus | undefined, running: LabelKey, completed: LabelKey) =>
  label(status === "completed" ? completed : running);

/** The JSON object of `text`, or undefined when it is empty, not JSON, an array or no object. */
export function parseToolArgsPreview(text?: string | null): Record<string, unknown> | undefined {
  if (typeof text !== "string" || text === "") return undefined;
  try {
    const value: unknown = JSON.parse(text);
    return isJsonObject(value) ? value : undefined;
  } catch {
    return undefined;
  }
}

/** A payload as readable text, at most `maxChars` long; undefined for null or absent. */
export function prettyToolPayload(value: unknown, maxChars = 1200): string | undefined {
  if (value === null || value === undefined) return undefined;
  let text: string;
  if (typeof value === "string") {
    text = value;
  } else {
    try {
      text = JSON.stringify(value, null, 2) ?? String(value);
    } catch {
      text = String(value);
    }
  }
  return text.length > maxChars ? `${text.slice(0, maxChars - 3)}...` : text;
}

const hasArguments = (args: unknown): args is Record<string, unknown> =>
  isJsonObject(args) && Object.keys(args).length > 0;

function withRaw(display: ToolDisplay, args: unknown): ToolDisplay {
  if (!hasArguments(args)) return display;
  return { ...display, rawLabel: label("parameters"), rawValue: prettyToolPayload(args) };
}

const TERMINAL_INTENTS: readonly (readonly [RegExp, LabelKey, LabelKey])[] = [
  [/\b(pnpm|npm|yarn|bun)\b.*\b(test|vitest|jest|playwright)\b/, "testsRunning", "testsCompleted"],
  [/\b(typecheck|tsc\s+--noemit|tsc\b)\b/, "typecheckRunning", "typecheckCompleted"],
  [/\b(eslint|lint)\b/, "lintRunning", "lintCompleted"],
  [/\b(rg|grep|find|ls|sed|awk|cat|head|tail|wc)\b/, "inspectRunning", "inspectCompleted"],
  [/^\s*(printf|echo|pwd)\b/, "terminalOutputRunning", "terminalOutputCompleted"],
  [/\bgit\s+status\b/, "gitStatusRunning", "gitStatusCompleted"],
  [/\bgit\s+diff\b/, "gitDiffRunning", "gitDiffCompleted"],
];

function terminalDisplay(command: string | null, status: ToolRunStatus | undefined): ToolDisplay {
  if (command === null) {
    return {
      title: verbFor(status, "terminalRunning", "terminalCompleted"),
      detail: label("commandDetailsUnavailable"),
    };
  }
  const lower = command.toLowerCase();
  const intent = TERMINAL_INTENTS.find(([test]) => test.test(lower));
  const [running, completed]: readonly [LabelKey, LabelKey] =
    intent === undefined ? ["terminalRunning", "terminalCompleted"] : [intent[1], intent[2]];
  return {
    title: verbFor(status, running, completed),
    detail: summarizeCommand(command),
    rawLabel: label("command"),
    rawValue: command,
  };
}

function fileDisplay(verb: string, path: string | null): ToolDisplay {
  const display: ToolDisplay = { title: `${verb} ${path === null ? label("aFile") : basename(path)}` };
  if (path !== null) {
    display.detail = `${label("file")}: ${path}`;
    display.target = path;
  }
  return display;
}

function folderDisplay(verb: string, path: string | null): ToolDisplay {
  if (path === null) return { title: verb.trim() };
  return { title: `${verb} ${basename(path)}`, detail: `${label("folder")}: ${path}` };
}

const EDIT_TOOLS = ["write_file", "update_file", "insert_at_line", "search_replace"];
const COMMAND_TOOLS = ["execute_command", "run_command", "run_terminal_command"];

/** How a tool call is shown: its title by tool and status, and what it works on. */
export function toolDisplay(
  toolName: string,
  args?: unknown,
  status?: ToolRunStatus,
  errorMessage?: string | null,
): ToolDisplay {
  if (status === "failed") {
    return withRaw(
      {
        title: `${label("toolFailed")}: ${toolName}`,
        detail:
          errorMessage !== undefined && errorMessage !== null && errorMessage !== ""
            ? errorMessage
            : label("toolReturnedError"),
      },
      args,
    );
  }
  const path = firstText(args, FILE_PATH_KEYS);
  const folder = firstText(args, ["path", "cwd", "workingDir", "working_dir"]);

  switch (toolName) {
    case "read_file":
    case "get_file_info":
    case "file_exists": {
      const title = `${verbFor(status, "reading", "read")} ${path === null ? label("aFile") : basename(path)}`;
      return {
        title,
        detail: path === null ? label("fileDetailsUnavailable") : `${label("file")}: ${path}`,
        ...(path === null ? {} : { target: path }),
      };
    }
    case "list_files": {
      const current = folder === null || folder === "." || folder === "./";
      const shown = current ? label("currentFolder") : folder;
      return {
        title: `${verbFor(status, "scanning", "scanned")} ${current ? shown : basename(folder)}`,
        detail: `${label("folder")}: ${shown}`,
        target: shown,
      };
    }
    case "search_in_files": {
      const query = firstText(args, ["query", "pattern"]);
      const display: ToolDisplay = {
        title: `${verbFor(status, "searching", "searched")} ${label("projectFiles")}`,
        rawLabel: label("parameters"),
      };
      if (query !== null) display.detail = `Query: ${query}`;
      const raw = prettyToolPayload(args);
      if (raw !== undefined) display.rawValue = raw;
      return display;
    }
    case "create_file":
      return fileDisplay(verbFor(status, "creating", "created"), path);
    case "delete_file":
      return fileDisplay(verbFor(status, "deleting", "deleted"), path);
    case "create_directory":
      return folderDisplay(verbFor(status, "creatingFolder", "createdFolder"), path);
    case "delete_directory":
      return folderDisplay(verbFor(status, "deletingFolder", "deletedFolder"), path);
    default:
      break;
  }
  if (EDIT_TOOLS.includes(toolName)) return fileDisplay(verbFor(status, "editing", "updated"), path);
  if (COMMAND_TOOLS.includes(toolName)) return terminalDisplay(firstText(args, COMMAND_KEYS), status);
  return withRaw({ title: toolName.replaceAll("_", " ") }, args);
}
