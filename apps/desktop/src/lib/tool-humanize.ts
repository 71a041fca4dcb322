// Plain-language summaries of tool calls: a short form of a terminal command and a verb with its
// subject for an activity line.
import { basename as lastPathSegment } from "./display-labels";
import { isJsonObject } from "./gateway/gateway-message";

export interface HumanizedActivity {
  verb: string;
  subject: string | null;
}

const COMMAND_LIMIT = 50;

/** `text` cut to `limit` characters, the last of them an ellipsis when it was longer. */
export function shortenText(text: string, limit: number): string {
  return text.length > limit ? `${text.slice(0, limit - 1)}…` : text;
}

/** The last non-empty segment of `path` split at "/" or "\", else `path` itself. */
export function basename(path: string): string {
  return lastPathSegment(path) || path;
}

/** The first argument among `keys` that is a non-empty text. */
export function firstText(args: unknown, keys: readonly string[]): string | null {
  if (!isJsonObject(args)) return null;
  for (const key of keys) {
    const value = args[key];
    if (typeof value === "string" && value !== "") return value;
  }
  return null;
}

export const FILE_PATH_KEYS = ["path", "file_path", "filePath"] as const;
export const COMMAND_KEYS = ["command", "cmd", "script"] as const;

// Scaffolding that says nothing about what the command is for.
const SCAFFOLDING = /^(pwd|echo|cd)\b/;

/**
 * The part of a chained command that carries its purpose: a leading change of folder and the
 * pwd, echo and cd steps are dropped and the last remaining step is kept, shortened to 50
 * characters.
 */
export function summarizeCommand(command: string | null | undefined): string {
  if (typeof command !== "string" || command === "") return "terminal command";
  const rest = command.replace(/^\s*cd\s+\S+\s*&&\s*/, "");
  const parts = rest.split(/\s*&&\s*/);
  const kept = parts.filter((part) => !SCAFFOLDING.test(part.trim()));
  const chosen = kept.length > 0 ? kept[kept.length - 1] : parts[parts.length - 1];
  return shortenText((chosen ?? "").trim(), COMMAND_LIMIT);
}

function fileName(args: unknown): string | null {
  const path = firstText(args, FILE_PATH_KEYS);
  return path === null ? null : basename(path);
}

function stringItems(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}

function transfer(args: unknown): string | null {
  const source = firstText(args, ["sourcePath", "source_path"]);
  const destination = firstText(args, ["destinationPath", "destination_path"]);
  if (source === null || destination === null) return null;
  return `${basename(source)} → ${basename(destination)}`;
}

type Rule = (args: unknown) => HumanizedActivity;

const verbOnly =
  (verb: string): Rule =>
  () => ({ verb, subject: null });
const onFile =
  (verb: string): Rule =>
  (args) => ({ verb, subject: fileName(args) });

const RULES: Record<string, Rule> = {
  read_file: onFile("Read"),
  get_file_info: onFile("Read"),
  file_exists: onFile("Read"),
  list_files: (args) => ({ verb: "Scan", subject: firstText(args, ["path"]) ?? "workspace" }),
  search_in_files: (args) => {
    const query = firstText(args, ["query", "pattern"]);
    return { verb: "Search", subject: query === null ? null : `"${shortenText(query, 30)}"` };
  },
  git_status: verbOnly("Check git"),
  git_diff: verbOnly("Review changes"),
  create_file: onFile("Create"),
  update_file: onFile("Edit"),
  insert_at_line: onFile("Edit"),
  search_replace: onFile("Replace in"),
  delete_file: onFile("Delete"),
  copy_file: (args) => ({ verb: "Copy", subject: transfer(args) }),
  move_file: (args) => ({ verb: "Move", subject: transfer(args) }),
  create_directory: onFile("New folder"),
  delete_directory: onFile("Delete folder"),
  git_add: (args) => {
    const files = stringItems(isJsonObject(args) ? args.files : undefined);
    return { verb: "Stage", subject: files.length > 0 ? shortenText(files.join(", "), 40) : null };
  },
  git_commit: (args) => {
    const message = firstText(args, ["message"]);
    return { verb: "Commit", subject: message === null ? null : shortenText(message, 40) };
  },
  git_pull: (args) => ({ verb: "Pull", subject: firstText(args, ["branch"]) ?? "current branch" }),
  git_push: (args) => {
    const remote = firstText(args, ["remote"]);
    const branch = firstText(args, ["branch"]);
    const subject = remote !== null && branch !== null ? `${remote}/${branch}` : (remote ?? branch ?? "to remote");
    return { verb: "Push", subject };
  },
  execute_command: (args) => ({ verb: "Run", subject: summarizeCommand(firstText(args, COMMAND_KEYS)) }),
  run_command: (args) => ({ verb: "Run", subject: summarizeCommand(firstText(args, COMMAND_KEYS)) }),
  run_terminal_command: (args) => ({ verb: "Run", subject: summarizeCommand(firstText(args, COMMAND_KEYS)) }),
};

/** A verb and subject for a tool call; an unknown tool is named by itself. */
export function humanizeToolActivity(toolName: string, args?: unknown): HumanizedActivity {
  const rule = Object.hasOwn(RULES, toolName) ? RULES[toolName] : undefined;
  if (rule === undefined) return { verb: toolName, subject: null };
  try {
    return rule(args);
  } catch {
    return { verb: toolName, subject: null };
  }
}
