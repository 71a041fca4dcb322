// What the approval card says about a pending approval: the risk of its tool's category, the
// plain-language intent of the call, its technical details, the decisions a batch sends, and the
// labels of decided approvals in the approval history.
import { categoryForTool } from "@kestrovale/shared/tool-approval-policy";

import type { ApprovalDecision, BatchApprovalItem, PendingApproval, SingleApproval } from "../../stores/approval-store";
import { isJsonObject } from "../gateway/gateway-message";
import { basename, COMMAND_KEYS, firstText, humanizeToolActivity, summarizeCommand } from "../tool-humanize";

export type RiskTone = "green" | "amber" | "red";

export interface ApprovalRisk {
  label: string;
  tone: RiskTone;
  impact: string;
  advice: string;
}

const READ_RISK: ApprovalRisk = {
  label: "Looks safe",
  tone: "green",
  impact: "Reads project information only.",
  advice: "This should not change files.",
};
const WRITE_RISK: ApprovalRisk = {
  label: "Changes files",
  tone: "amber",
  impact: "Can create, edit, move, or delete files.",
  advice: "Allow only if this matches the change you asked for.",
};
const EXECUTE_RISK: ApprovalRisk = {
  label: "Runs a command",
  tone: "red",
  impact: "Can run a terminal command in this workspace.",
  advice: "Review the plain-language purpose before allowing.",
};
const OTHER_RISK: ApprovalRisk = {
  label: "Needs review",
  tone: "amber",
  impact: "Velk needs your permission before continuing.",
  advice: "Allow only if this looks related to your request.",
};

/** The risk of running `toolName`, by its approval category. */
export function approvalRisk(toolName: string): ApprovalRisk {
  switch (categoryForTool(toolName)) {
    case "read":
      return READ_RISK;
    case "write":
      return WRITE_RISK;
    case "execute":
      return EXECUTE_RISK;
    default:
      return OTHER_RISK;
  }
}

export const isExecuteCategory = (toolName: string) => categoryForTool(toolName) === "execute";

export interface ApprovalIntent {
  title: string;
  detail: string;
  scope: string;
}

const COMMAND_TOOLS = ["execute_command", "run_terminal_command", "run_command"];
const EDIT_TOOLS = ["write_file", "update_file", "insert_at_line", "search_replace"];

const INSPECTION = /\b(find|grep|rg|sed|awk|wc|sort|head|tail|printf|cat|ls)\b/;
const CHANGE =
  /\b(rm|mv|cp|chmod|chown|touch|mkdir|npm\s+install|pnpm\s+add|yarn\s+add|git\s+push|git\s+commit|>|>>)\b/;

const humanized = (toolName: string, args: unknown) => {
  const { verb, subject } = humanizeToolActivity(toolName, args);
  return subject === null ? verb : `${verb} ${subject}`;
};

const fileScope = (path: string | null) => (path === null ? "Scope: workspace" : `File: ${path}`);

/** What the call is for, in plain language: a title, a sentence and where it acts. */
export function approvalIntent(entry: SingleApproval): ApprovalIntent {
  const { toolName } = entry;
  const args = entry.toolArgs ?? {};
  if (COMMAND_TOOLS.includes(toolName)) {
    const command = firstText(args, COMMAND_KEYS) ?? "";
    const cwd = firstText(args, ["cwd", "workingDir", "working_dir"]);
    const scope = cwd === null ? "Folder: current workspace" : `Folder: ${cwd}`;
    const lower = command.toLowerCase();
    if (INSPECTION.test(lower) && !CHANGE.test(lower)) {
      return {
        title: "Check the project structure",
        detail: "Velk wants to scan files and references so it can understand the app before editing.",
        scope,
      };
    }
    return {
      title: `Run: ${summarizeCommand(command)}`,
      detail:
        "Velk wants to run a terminal command. Commands can inspect files, generate output, or make changes depending on what they do.",
      scope,
    };
  }
  const path = firstText(args, ["path"]);
  switch (toolName) {
    case "read_file":
      return {
        title: `Read ${path === null ? "a file" : basename(path)}`,
        detail: "Velk wants to open this file to understand the project.",
        scope: path === null ? "Scope: one file" : `File: ${path}`,
      };
    case "list_files":
      return {
        title: "Look through project files",
        detail: "Velk wants to see what files exist before deciding what to change.",
        scope: path === null || path === "." || path === "./" ? "Folder: current workspace" : `Folder: ${path}`,
      };
    case "create_file":
      return {
        title: `Create ${path === null ? "a file" : basename(path)}`,
        detail: "Velk wants to add a new file to the workspace.",
        scope: fileScope(path),
      };
    default:
      break;
  }
  if (EDIT_TOOLS.includes(toolName)) {
    const target = path ?? (entry.summary !== "" ? entry.summary : null);
    return {
      title: `Edit ${target === null ? "a file" : basename(target)}`,
      detail: "Velk wants to update an existing file.",
      scope: fileScope(target),
    };
  }
  if (toolName.startsWith("git_")) {
    return {
      title: humanized(toolName, args),
      detail: "Velk wants to perform a Git action for this workspace.",
      scope: "Scope: current repository",
    };
  }
  return {
    title: humanized(toolName, args),
    detail: entry.summary !== "" ? entry.summary : "Velk wants permission to continue this step.",
    scope: "Scope: current workspace",
  };
}

export interface DetailField {
  label: string;
  value: string;
  /** Shown pre-formatted. */
  preformatted?: boolean;
}

export interface TechnicalDetails {
  riskLine: string;
  warning?: string;
  fields: DetailField[];
}

const PREVIEW_LINES = 10;

function contentPreview(content: string): string {
  const lines = content.split("\n");
  if (lines.length <= PREVIEW_LINES) return content;
  const more = lines.length - PREVIEW_LINES;
  return [...lines.slice(0, PREVIEW_LINES), `… [${more} more lines]`].join("\n");
}

function field(fields: DetailField[], label: string, value: string | null, preformatted = false): void {
  if (value === null) return;
  fields.push(preformatted ? { label, value, preformatted } : { label, value });
}

function nonZeroNumber(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value !== 0 ? value : null;
}

/** The technical details of a single approval, headed by its risk. */
export function technicalDetails(entry: SingleApproval): TechnicalDetails {
  const { toolName } = entry;
  const details: TechnicalDetails = { riskLine: `Risk: ${approvalRisk(toolName).label}`, fields: [] };
  const args = entry.toolArgs;
  if (!isJsonObject(args) || Object.keys(args).length === 0) return details;
  const { fields } = details;

  if (toolName.startsWith("git_")) {
    if (args.forceWithLease === true || args.force_with_lease === true) {
      details.warning = "Force-with-lease push can rewrite remote history. Review branch and remote before approving.";
    }
    const files = Array.isArray(args.files) ? args.files.filter((f): f is string => typeof f === "string") : [];
    if (files.length > 0) field(fields, "Files", files.join(", "));
    field(fields, "Commit message", firstText(args, ["message"]));
    const remoteBranch = [firstText(args, ["remote"]), firstText(args, ["branch"])].filter((p) => p !== null);
    if (remoteBranch.length > 0) field(fields, "Remote / branch", remoteBranch.join(" / "));
    return details;
  }
  if (toolName === "create_file" || toolName === "update_file") {
    const path = firstText(args, ["path"]);
    const content = typeof args.content === "string" ? args.content : null;
    field(fields, "Path", path);
    if (content !== null) field(fields, "Content preview", contentPreview(content), true);
    return details;
  }
  if (COMMAND_TOOLS.includes(toolName)) {
    field(fields, "Command", firstText(args, COMMAND_KEYS), true);
    field(fields, "Working directory", firstText(args, ["cwd", "workingDir", "working_dir"]));
    const timeout = nonZeroNumber(args.timeout) ?? nonZeroNumber(args.timeoutMs);
    if (timeout !== null) field(fields, "Timeout", `${timeout}ms`);
    return details;
  }
  field(fields, "Path", firstText(args, ["path"]));
  field(fields, "Source", firstText(args, ["sourcePath", "source_path"]));
  field(fields, "Destination", firstText(args, ["destinationPath", "destination_path"]));
  return details;
}

/** Pending approvals the card shows: those of the conversation, of this runtime session or none. */
export function approvalsForCard(
  pending: readonly PendingApproval[],
  conversationId: string | null,
  runtimeSessionId: string | null,
): PendingApproval[] {
  if (conversationId === null) return [];
  return pending.filter(
    (entry) =>
      entry.conversationId === conversationId &&
      (entry.targetSession === undefined ||
        entry.targetSession === null ||
        runtimeSessionId === null ||
        entry.targetSession === runtimeSessionId),
  );
}

export type BatchAction = "approve" | "reject";

/** Each batch item's decision: the chosen one for selected items, its opposite for the rest. */
export function batchDecisions(
  items: readonly BatchApprovalItem[],
  selected: ReadonlySet<string>,
  action: BatchAction,
): Record<string, "approved" | "denied"> {
  const chosen = action === "approve" ? "approved" : "denied";
  const other = action === "approve" ? "denied" : "approved";
  return Object.fromEntries(items.map((item) => [item.id, selected.has(item.id) ? chosen : other]));
}

export type DecisionTone = "positive" | "negative" | "neutral";

const DECISION_LABELS = new Map<string, { label: string; tone: DecisionTone }>([
  ["approved", { label: "Approved", tone: "positive" }],
  ["executed", { label: "Executed", tone: "positive" }],
  ["rejected", { label: "Rejected", tone: "negative" }],
  ["timeout", { label: "Timed out", tone: "negative" }],
  ["cancelled", { label: "Cancelled", tone: "negative" }],
  ["failed", { label: "Failed", tone: "negative" }],
]);

/** How the approval history shows a decision; an unknown one as its own text. */
export function approvalDecisionLabel(decision: ApprovalDecision | string): { label: string; tone: DecisionTone } {
  return DECISION_LABELS.get(decision) ?? { label: decision, tone: "neutral" };
}
