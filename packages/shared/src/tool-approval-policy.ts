// The approval category of a tool and the decision of a permission mode for it.
import { DEFAULT_PERMISSION_MODE, type PermissionMode } from "./permission-modes";
import { TOOL_PERMISSION_SCOPE_MAP, normalizeToolName } from "./tool-catalog";

export type ApprovalCategory = "read" | "write" | "execute" | "browser" | "mcp" | "safe" | "unknown";
export type ApprovalPolicyDecision = "auto_approve" | "ask" | "deny";

export interface AutoApprovePolicy {
  autoApproveCategories: ReadonlySet<ApprovalCategory>;
}

export const DEFAULT_TOOL_APPROVAL_POLICY: AutoApprovePolicy = {
  autoApproveCategories: new Set<ApprovalCategory>(["read", "safe"]),
};

// The git and command tools are classified by what they do to the workspace, whatever scope
// the catalogue gives them.
const CATEGORY_OVERRIDES: Readonly<Record<string, ApprovalCategory>> = {
  git_status: "read",
  git_diff: "read",
  git_add: "write",
  git_commit: "write",
  git_pull: "write",
  git_push: "write",
  run_terminal_command: "execute",
  run_command: "execute",
  execute_command: "execute",
};

const SCOPE_CATEGORIES: readonly ApprovalCategory[] = ["read", "write", "browser", "mcp", "execute", "safe"];

const own = <T>(record: Readonly<Record<string, T>>, key: string): T | undefined =>
  Object.prototype.hasOwnProperty.call(record, key) ? record[key] : undefined;

export function categoryForTool(toolName: string): ApprovalCategory {
  const canonical = normalizeToolName(toolName);
  const override = own(CATEGORY_OVERRIDES, canonical) ?? own(CATEGORY_OVERRIDES, toolName);
  if (override !== undefined) return override;
  const scope = own(TOOL_PERMISSION_SCOPE_MAP, canonical);
  return SCOPE_CATEGORIES.find((category) => category === scope) ?? "unknown";
}

export function isReadOnlyTool(toolName: string): boolean {
  const category = categoryForTool(toolName);
  return category === "read" || category === "safe";
}

export function shouldAutoApproveTool(
  toolName: string,
  policy: AutoApprovePolicy = DEFAULT_TOOL_APPROVAL_POLICY,
): boolean {
  const category = categoryForTool(toolName);
  return category !== "unknown" && policy.autoApproveCategories.has(category);
}

export function approvalDecisionForTool(
  toolName: string,
  mode: PermissionMode = DEFAULT_PERMISSION_MODE,
  policy: AutoApprovePolicy = DEFAULT_TOOL_APPROVAL_POLICY,
): ApprovalPolicyDecision {
  const category = categoryForTool(toolName);
  // A tool nobody classified may only run after the user has seen it.
  if (category === "unknown") return mode === "ask" ? "ask" : "deny";
  if (mode === "auto_run") return "auto_approve";
  if (policy.autoApproveCategories.has(category)) return "auto_approve";
  if (mode === "auto_read" || mode === "plan") return "deny";
  return "ask";
}
