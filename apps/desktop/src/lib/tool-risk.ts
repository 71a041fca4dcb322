// Risk labels for showing a tool call to the user. They inform only: blocking is the security
// policy's job.
import { categoryForTool } from "@kestrovale/shared/tool-approval-policy";

export type RiskLevel = "safe" | "moderate" | "danger";

type RiskRule = readonly [RegExp, string];

const COMMAND_RISKS: readonly RiskRule[] = [
  [/\brm\s+-[rRf]+\b/, "Runs rm -rf"],
  [/\brmdir\b/, "Removes a directory"],
  [/\bsudo\b/, "Elevates with sudo"],
  [/\bchmod\s+777\b/, "Opens permissions to chmod 777"],
  [/\bgit\s+push\s+--force\b/, "Force-pushes to remote"],
  [/\bgit\s+reset\s+--hard\b/, "Hard-resets git history"],
  [/\bmkfs\b/, "Reformats a filesystem"],
  [/\bdd\s+if=/, "Raw disk write via dd"],
  [/>\s*\/dev\//, "Writes to /dev/*"],
  [/\b(?:psql|sqlite3|mysql)\b[^|;]*\bDROP\s+TABLE\b/i, "Drops a database table"],
  [/\b(?:psql|sqlite3|mysql)\b[^|;]*\bDELETE\s+FROM\b/i, "Deletes database rows"],
];

const PATH_RISKS: readonly RiskRule[] = [
  [/(?:^|[/\\])\.env(?:$|[/\\\s]|\.local|\.development|\.production|\.prod|\.staging|\.test)/, "Touches .env"],
  [/(?:^|\/|\\)\.ssh(?:\/|$|\\)/, "Touches ~/.ssh"],
  [/\bid_rsa\b/, "Touches an SSH private key"],
  [/^\/etc\//, "Touches /etc"],
  [/^\/var\//, "Touches /var"],
  [/^\/root\//, "Touches /root"],
  [/^\/System\//, "Touches /System"],
  [/^\/private\/etc\//, "Touches /private/etc"],
];

const PATH_KEYS = [
  "path",
  "sourcePath",
  "source_path",
  "destinationPath",
  "destination_path",
  "cwd",
  "workingDir",
  "working_dir",
];
const COMMAND_KEYS = ["command", "cmd", "script"];
const COMMAND_TOOLS = ["execute_command", "run_terminal_command", "run_command"];

type Args = Record<string, unknown>;

function firstText(args: Args, keys: readonly string[]): string | null {
  for (const key of keys) {
    const value = args[key];
    if (typeof value === "string" && value !== "") return value;
  }
  return null;
}

const firstMatch = (rules: readonly RiskRule[], text: string) =>
  rules.find(([pattern]) => pattern.test(text))?.[1] ?? null;

export function dangerReason(toolName: string, args: Args = {}): string | null {
  if (toolName === "delete_file") return "Deletes a file";
  if (toolName === "delete_directory") return "Deletes a directory";
  if (toolName === "git_push" && [args.forceWithLease, args.force_with_lease, args.force].includes(true)) {
    return "Force-pushes to remote";
  }
  if (COMMAND_TOOLS.includes(toolName)) {
    const command = firstText(args, COMMAND_KEYS);
    const reason = command === null ? null : firstMatch(COMMAND_RISKS, command);
    if (reason !== null) return reason;
  }
  const path = firstText(args, PATH_KEYS);
  return path === null ? null : firstMatch(PATH_RISKS, path);
}

export function riskLevel(toolName: string, args: Args = {}): RiskLevel {
  if (dangerReason(toolName, args) !== null) return "danger";
  const category = categoryForTool(toolName);
  return category === "write" || category === "execute" ? "moderate" : "safe";
}
