import { render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { useApprovalStore, type ResolvedApproval } from "../../stores/approval-store";
import { useSessionStore } from "../../stores/session-store";
import { ApprovalHistoryPanel } from "./ApprovalHistoryPanel";

afterEach(() => {
  useApprovalStore.getState().reset();
  useSessionStore.getState().reset();
});

const entry = (id: string, resolvedAt: number, patch: Partial<ResolvedApproval> = {}): ResolvedApproval => ({
  id,
  conversationId: "c1",
  decision: "approved",
  resolvedAt,
  ...patch,
});

describe("ApprovalHistoryPanel", () => {
  it("says so while the conversation has no resolved approvals", () => {
    useSessionStore.setState({ conversationId: "c1" });
    useApprovalStore.setState({ resolved: [entry("other", 1, { conversationId: "c2" })] });
    render(<ApprovalHistoryPanel />);
    const panel = screen.getByRole("region", { name: "Approval history" });
    expect(panel).toHaveTextContent("0 resolved");
    expect(panel).toHaveTextContent("No resolved approvals yet");
  });

  it("lists the conversation's last five decisions, newest first, with device and reason", () => {
    useSessionStore.setState({ conversationId: "c1" });
    useApprovalStore.setState({
      resolved: [
        entry("a", 1),
        entry("b", 2, { decision: "rejected", resolvedByDevice: "laptop", reason: "too broad" }),
        entry("c", 3, { decision: "timeout" }),
        entry("d", 4, { decision: "executed" }),
        entry("e", 5, { decision: "cancelled" }),
        entry("f", 6, { decision: "failed" }),
        entry("g", 7, { conversationId: "c2", decision: "approved" }),
      ],
    });
    render(<ApprovalHistoryPanel />);
    const panel = screen.getByRole("region", { name: "Approval history" });
    expect(panel).toHaveTextContent("6 resolved");
    const rows = within(panel).getAllByRole("listitem");
    expect(rows.map((row) => row.textContent)).toEqual([
      "Failed",
      "Cancelled",
      "Executed",
      "Timed out",
      "Rejectedlaptoptoo broad",
    ]);
    expect(within(rows[2]!).getByText("Executed")).toHaveClass("text-green-400");
    expect(within(rows[4]!).getByText("Rejected")).toHaveClass("text-red-400");
  });
});
