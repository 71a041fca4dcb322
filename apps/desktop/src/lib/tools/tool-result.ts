// The shape in which a native tool's result is answered to the gateway: a fixed set of fields per
// tool, each copied only when it has the expected type, with a few defaults.
import { isJsonObject, type JsonObject } from "../gateway/gateway-message";

type FieldKind = "text" | "number" | "boolean" | "array";
// A field: its name, its kind, and the value used when the raw value fails its test.
type Field = readonly [string, FieldKind, unknown?];

const PATH_OR_EMPTY: Field = ["path", "text", ""];
const COMMAND_FIELDS: readonly Field[] = [
  ["exitCode", "number"],
  ["stdout", "text"],
  ["stderr", "text"],
  ["stdoutTruncated", "boolean"],
  ["stderrTruncated", "boolean"],
  ["timedOut", "boolean"],
  ["cancelled", "boolean"],
  ["durationMs", "number"],
];
const TRANSFER_FIELDS: readonly Field[] = [
  ["sourcePath", "text"],
  ["destinationPath", "text"],
  ["size", "number"],
];
const OUTPUT_FIELDS: readonly Field[] = [
  ["stdout", "text"],
  ["stderr", "text"],
];

const RESULT_FIELDS: Readonly<Record<string, readonly Field[]>> = {
  get_file_info: [
    PATH_OR_EMPTY,
    ["name", "text"],
    ["type", "text"],
    ["size", "number"],
    ["modified", "text"],
    ["created", "text"],
    ["accessed", "text"],
    ["readonly", "boolean"],
    ["contentPreview", "text"],
  ],
  file_exists: [PATH_OR_EMPTY, ["exists", "boolean", false], ["type", "text"]],
  create_file: [PATH_OR_EMPTY, ["size", "number"]],
  update_file: [PATH_OR_EMPTY, ["size", "number"]],
  list_files: [
    ["path", "text", "."],
    ["files", "array", []],
  ],
  search_in_files: [["matches", "array", []]],
  search_replace: [PATH_OR_EMPTY, ["replacements", "number", 0]],
  insert_at_line: [PATH_OR_EMPTY, ["line", "number"]],
  delete_file: [PATH_OR_EMPTY],
  create_directory: [PATH_OR_EMPTY],
  delete_directory: [PATH_OR_EMPTY],
  copy_file: TRANSFER_FIELDS,
  move_file: TRANSFER_FIELDS,
  execute_command: COMMAND_FIELDS,
  run_terminal_command: COMMAND_FIELDS,
  run_command: COMMAND_FIELDS,
  git_status: [
    ["status", "text", ""],
    ["branch", "text"],
    ["upstream", "text"],
    ["ahead", "number"],
    ["behind", "number"],
    ["isGitRepository", "boolean"],
    ["repositoryRoot", "text"],
    ["message", "text"],
  ],
  git_diff: [["diff", "text", ""]],
  git_add: [["files", "array", []]],
  git_commit: [
    ["commitHash", "text"],
    ["summary", "text"],
  ],
  git_pull: OUTPUT_FIELDS,
  git_push: OUTPUT_FIELDS,
};

function fits(value: unknown, kind: FieldKind): boolean {
  switch (kind) {
    case "text":
      return typeof value === "string";
    case "number":
      return typeof value === "number" && Number.isFinite(value);
    case "boolean":
      return typeof value === "boolean";
    case "array":
      return Array.isArray(value);
  }
}

function pick(raw: JsonObject, fields: readonly Field[]): JsonObject {
  const shaped: JsonObject = { success: true };
  for (const [name, kind, fallback] of fields) {
    if (fits(raw[name], kind)) shaped[name] = raw[name];
    else if (fallback !== undefined) shaped[name] = fallback;
  }
  return shaped;
}

function readFileResult(raw: JsonObject): JsonObject {
  const shaped = pick(raw, [PATH_OR_EMPTY, ["content", "text"]]);
  if (typeof raw.content === "string") shaped.size = raw.content.length;
  return shaped;
}

/** A tool's answered result; tools without a fixed shape pass their raw result on. */
export function normalizeToolResult(tool: string, raw: unknown): unknown {
  const record = isJsonObject(raw) ? raw : {};
  if (tool === "read_file") return readFileResult(record);
  const fields = Object.prototype.hasOwnProperty.call(RESULT_FIELDS, tool) ? RESULT_FIELDS[tool] : undefined;
  return fields === undefined ? raw : pick(record, fields);
}
