// The desktop's own auto-approval policy: stricter than the shared default, it lets only
// read-only tools through without asking.
import {
  shouldAutoApproveTool,
  type ApprovalCategory,
  type AutoApprovePolicy,
} from "@kestrovale/shared/tool-approval-policy";

export const DEFAULT_POLICY: AutoApprovePolicy = {
  autoApproveCategories: new Set<ApprovalCategory>(["read"]),
};

export function shouldAutoApprove(toolName: string, policy: AutoApprovePolicy = DEFAULT_POLICY): boolean {
  return shouldAutoApproveTool(toolName, policy);
}
