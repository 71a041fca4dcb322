import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import {
  useApprovalStore,
  type ApprovalRiskHint,
  type BatchApproval,
  type SingleApproval,
} from "../../stores/approval-store";
import { readFeatureProjection, useCapabilityStore } from "../../stores/capability-store";
import { useSessionStore } from "../../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { ApprovalCard } from "./ApprovalCard";
import { GuardianRiskChip } from "./GuardianRiskChip";

let bridge: FakeBridge;
let sendFails: unknown;

const sent = () =>
  bridge.calls
    .filter((c) => c.cmd === "ws_send")
    .map((c) => JSON.parse((c.args as { json: string }).json) as Record<string, unknown>);

function single(toolName: string, toolArgs: Record<string, unknown>, extra: Partial<SingleApproval> = {}) {
  const entry: SingleApproval = {
    id: `run-${toolName}`,
    toolRunId: `run-${toolName}`,
    kind: "single",
    source: "gateway",
    toolName,
    summary: toolName,
    toolArgs,
    conversationId: "c1",
    requestedAt: 1,
    ...extra,
  };
  useApprovalStore.getState().upsertPending(entry);
  return entry;
}

function batch(count: number): BatchApproval {
  const entry: BatchApproval = {
    id: "b1",
    kind: "batch",
    source: "gateway",
    conversationId: "c1",
    targetSession: "runtime-1",
    requestedAt: 1,
    batch: Array.from({ length: count }, (_, i) => ({
      id: `i${i + 1}`,
      toolName: "create_file",
      summary: `file ${i + 1}`,
    })),
  };
  useApprovalStore.getState().upsertPending(entry);
  return entry;
}

const enableApprovals = () =>
  useCapabilityStore.getState().hydrate({
    capabilities: ["tool_approval"],
    features: readFeatureProjection({ client: { tool_approval: true } }),
  });

beforeEach(() => {
  sendFails = undefined;
  bridge = installFakeBridge((cmd) => {
    if (cmd === "ws_send" && sendFails !== undefined) throw sendFails;
    return null;
  });
  enableApprovals();
  useSessionStore.setState({ conversationId: "c1", runtimeSessionId: "runtime-1" });
});

afterEach(() => {
  useApprovalStore.getState().reset();
  useCapabilityStore.getState().reset();
  useSessionStore.getState().reset();
});

describe("ApprovalCard", () => {
  it("stands in with the capability's reason while approvals are not enabled for the desktop", () => {
    useCapabilityStore.getState().reset();
    render(<ApprovalCard />);
    const status = screen.getByRole("status");
    expect(status).toHaveTextContent("Tool approvals");
    expect(status).toHaveTextContent("Unsupported on Desktop");
    expect(status).toHaveTextContent("waiting for handshake");
  });

  it("shows only the approvals of the current conversation and runtime session", () => {
    single("read_file", { path: "src/a.ts" });
    single("read_file", { path: "src/other.ts" }, { id: "x2", toolRunId: "x2", conversationId: "c2" });
    single("read_file", { path: "src/remote.ts" }, { id: "x3", toolRunId: "x3", targetSession: "runtime-2" });
    single("read_file", { path: "src/mine.ts" }, { id: "x4", toolRunId: "x4", targetSession: "runtime-1" });
    const { rerender } = render(<ApprovalCard />);
    expect(screen.getByRole("heading", { name: /Pending approvals/ })).toHaveTextContent("2");
    expect(screen.getByText("Read a.ts")).toBeInTheDocument();
    expect(screen.getByText("Read mine.ts")).toBeInTheDocument();
    expect(screen.queryByText("Read other.ts")).toBeNull();
    expect(screen.queryByText("Read remote.ts")).toBeNull();

    act(() => useSessionStore.setState({ conversationId: null }));
    rerender(<ApprovalCard />);
    expect(screen.queryByText("Pending approvals")).toBeNull();
  });

  it("tells a read in plain language", () => {
    single("read_file", { path: "src/a.ts" });
    render(<ApprovalCard />);
    expect(screen.getByText("Read a.ts")).toBeInTheDocument();
    expect(screen.getByText("Looks safe")).toBeInTheDocument();
    expect(screen.getByText("File: src/a.ts")).toHaveAttribute("title", "File: src/a.ts");
    expect(screen.getByText("Reads project information only.")).toBeInTheDocument();
    expect(screen.getByText("Waiting")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Approve" })).toHaveFocus();
  });

  it("puts the focus on the details of a command and tells an inspection from a change", async () => {
    single("run_command", { command: "grep -rn foo src" });
    render(<ApprovalCard />);
    expect(screen.getByText("Check the project structure")).toBeInTheDocument();
    expect(screen.getByText("Runs a command")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Show technical details" })).toHaveFocus();

    act(() => {
      useApprovalStore.getState().reset();
      single("run_command", { command: "rm -rf build", cwd: "app", timeoutMs: 5000 });
    });
    expect(screen.getByText("Run: rm -rf build")).toBeInTheDocument();
    expect(screen.getByText("Folder: app")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Show technical details" }));
    expect(screen.getByText("Risk: Runs a command")).toBeInTheDocument();
    expect(screen.getByText("Working directory").nextSibling).toHaveTextContent("app");
    expect(screen.getByText("Timeout").nextSibling).toHaveTextContent("5000ms");
    expect(screen.getByRole("button", { name: "Hide technical details" })).toBeInTheDocument();
  });

  it("previews the first ten lines of a new file's content", async () => {
    const content = Array.from({ length: 15 }, (_, i) => `line ${i + 1}`).join("\n");
    single("create_file", { path: "src/new.ts", content });
    render(<ApprovalCard />);
    expect(screen.getByText("Create new.ts")).toBeInTheDocument();
    expect(screen.getByText("Changes files")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Show technical details" }));
    const preview = screen.getByText("Content preview").nextSibling as HTMLElement;
    expect(preview.textContent?.split("\n")).toEqual([
      ...Array.from({ length: 10 }, (_, i) => `line ${i + 1}`),
      "… [5 more lines]",
    ]);
  });

  it("says where an approval was approved", () => {
    single("update_file", { path: "a.ts" }, { state: "approved", approvedFromDevice: "phone" });
    render(<ApprovalCard />);
    expect(screen.getByText("Resolved elsewhere")).toBeInTheDocument();
    expect(screen.getByText("Approved from phone")).toBeInTheDocument();
  });

  it("sends the decision and keeps the buttons disabled until the gateway resolves it", async () => {
    single(
      "read_file",
      { path: "src/a.ts" },
      { id: "r1", toolRunId: "r1", approvalSessionId: "s1", targetSession: "runtime-1" },
    );
    render(<ApprovalCard />);
    await userEvent.click(screen.getByRole("button", { name: "Approve" }));
    expect(sent()).toEqual([
      {
        type: "tool_approval_decision",
        data: {
          toolRunId: "r1",
          approvalSessionId: "s1",
          decision: "approved",
          conversationId: "c1",
          targetSession: "runtime-1",
        },
      },
    ]);
    expect(screen.getByRole("button", { name: "Approve" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Reject" })).toBeDisabled();

    act(() =>
      useApprovalStore.getState().resolve("r1", "approved", { conversationId: "c1", targetSession: "runtime-1" }),
    );
    expect(screen.queryByRole("button", { name: "Approve" })).toBeNull();
  });

  it("shows a failed send and lets the user try again", async () => {
    sendFails = "";
    single("update_file", { path: "a.ts" });
    render(<ApprovalCard />);
    await userEvent.click(screen.getByRole("button", { name: "Reject" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Approval decision could not be sent");
    expect(screen.getByRole("button", { name: "Reject" })).toBeEnabled();

    sendFails = "ws not connected";
    await userEvent.click(screen.getByRole("button", { name: "Approve" }));
    expect(screen.getByRole("alert")).toHaveTextContent("ws not connected");
    expect(screen.getByRole("button", { name: "Approve" })).toBeEnabled();
  });
});

describe("a batch row", () => {
  it("lists four items, then decides the selected ones as asked and the others the other way", async () => {
    batch(6);
    render(<ApprovalCard />);
    expect(screen.getByText("6 tools awaiting approval")).toBeInTheDocument();
    expect(screen.getAllByRole("checkbox")).toHaveLength(4);
    expect(screen.getByRole("button", { name: "Approve all" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Select none" })).toBeInTheDocument();

    await userEvent.click(screen.getByRole("checkbox", { name: /file 2/ }));
    await userEvent.click(screen.getByRole("checkbox", { name: /file 3/ }));
    expect(screen.getByText("· 4 selected")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Select all" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Reject 4" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "+2 more" }));
    expect(screen.getAllByRole("checkbox")).toHaveLength(6);

    await userEvent.click(screen.getByRole("button", { name: "Approve 4" }));
    expect(sent()).toEqual([
      {
        type: "tool.batch.approval.decision",
        data: {
          batchId: "b1",
          decisions: { i1: "approved", i2: "denied", i3: "denied", i4: "approved", i5: "approved", i6: "approved" },
          conversationId: "c1",
          targetSession: "runtime-1",
        },
      },
    ]);
    expect(screen.getByRole("button", { name: "Approve 4" })).toBeDisabled();
  });

  it("rejects the selected items and approves the rest, and sends nothing for nothing selected", async () => {
    batch(3);
    render(<ApprovalCard />);
    await userEvent.click(screen.getByRole("button", { name: "Select none" }));
    expect(screen.getByRole("button", { name: "Approve 0" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Reject 0" })).toBeDisabled();
    await userEvent.click(screen.getByRole("checkbox", { name: /file 1/ }));
    await userEvent.click(screen.getByRole("button", { name: "Reject 1" }));
    expect(sent()).toMatchObject([{ data: { decisions: { i1: "denied", i2: "approved", i3: "approved" } } }]);
  });

  it("offers all-or-nothing for one item and reports a failed send", async () => {
    sendFails = new Error("");
    batch(1);
    render(<ApprovalCard />);
    expect(screen.queryByRole("checkbox")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Approve all" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Batch approval decision could not be sent");
    expect(screen.getByRole("button", { name: "Approve all" })).toBeEnabled();
  });
});

describe("GuardianRiskChip", () => {
  const hint = (riskLevel: ApprovalRiskHint["riskLevel"], reasons: ApprovalRiskHint["riskReasons"] = []) => ({
    riskLevel,
    riskReasons: reasons,
    source: "ai",
    confidence: 0.826,
  });

  it("shows nothing for a low risk", () => {
    const { container } = render(<GuardianRiskChip hint={hint("low")} />);
    expect(container).toBeEmptyDOMElement();
  });

  it("opens the reasons of a high risk", async () => {
    render(
      <GuardianRiskChip
        hint={hint("high", [
          { code: "SECRET_READ", message: "Reads a credentials file", evidence: "cat .env" },
          { code: "NET", message: "Talks to the network" },
        ])}
      />,
    );
    const chip = screen.getByRole("button", { name: "Guardian High risk — show reasons" });
    expect(chip).toHaveTextContent("High risk");
    await userEvent.click(chip);
    expect(screen.getByText("Reads a credentials file")).toBeInTheDocument();
    expect(screen.getByText("cat .env")).toHaveClass("font-mono");
    expect(screen.getByText("SECRET_READ")).toBeInTheDocument();
    expect(screen.getByText("Source: ai · confidence 83%")).toBeInTheDocument();
    await userEvent.click(chip);
    expect(screen.queryByText("Reads a credentials file")).toBeNull();
  });

  it("names a medium risk without reasons as it is", () => {
    render(<GuardianRiskChip hint={hint("medium")} />);
    expect(screen.getByLabelText("Guardian Medium risk")).toHaveTextContent("Medium risk");
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("stands beside the risk label of a single row", () => {
    single("read_file", { path: "src/a.ts" }, { guardian: hint("high", [{ code: "X", message: "m" }]) });
    render(<ApprovalCard />);
    const row = screen.getByText("Read a.ts").closest("li") as HTMLElement;
    expect(within(row).getByRole("button", { name: "Guardian High risk — show reasons" })).toBeInTheDocument();
  });
});
