import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { CascadeFlowItem, PlanCardItem, TimelineItem } from "../../stores/timeline-store";
import { Message } from "../chat/Message";

const send = vi.fn<(text: string) => Promise<void>>();
const plan = {
  acceptPlan: vi.fn(() => Promise.resolve()),
  rejectPlan: vi.fn(() => Promise.resolve()),
  cancelPlan: vi.fn(() => Promise.resolve()),
  modifyPlan: vi.fn(() => Promise.resolve()),
  refreshPlans: vi.fn(() => Promise.resolve()),
};
const runtime = {
  approveCascadeStep: vi.fn(() => Promise.resolve()),
  rejectCascadeStep: vi.fn(() => Promise.resolve()),
  recoverCascadeStep: vi.fn(() => Promise.resolve()),
  getCascadeStatus: vi.fn(() => Promise.resolve()),
  cancelCascadeFlow: vi.fn(() => Promise.resolve()),
};
vi.mock("../../hooks/use-send-message", () => ({ useSendMessage: () => send }));
vi.mock("../../hooks/use-plan-actions", () => ({ usePlanActions: () => plan }));
vi.mock("../../hooks/use-runtime-actions", () => ({ useRuntimeActions: () => runtime }));

beforeEach(() => vi.clearAllMocks());

const planCard = (patch: Partial<PlanCardItem> = {}): PlanCardItem => ({
  kind: "plan-card",
  id: "i",
  ts: 1,
  planId: "p1",
  status: "draft",
  steps: [{ id: "s1", description: "Run tests", status: "pending" }],
  ...patch,
});
const flow = (patch: Partial<CascadeFlowItem> = {}): CascadeFlowItem => ({
  kind: "cascade-flow",
  id: "f",
  ts: 1,
  flowId: "f1",
  status: "running",
  steps: [],
  ...patch,
});
const show = (item: TimelineItem) => render(<Message msg={item} />);

describe("brainstorm question", () => {
  const question: TimelineItem = {
    kind: "workflow-phase",
    id: "q",
    ts: 1,
    phase: "brainstorm.question",
    content: "Which database?\nA) Redis\nB) Postgres",
  };

  it("sends the answer directly, locks every choice while sending, and unlocks them when the send fails", async () => {
    let fail: (error: Error) => void = () => {};
    send.mockReturnValueOnce(new Promise((_, reject) => (fail = reject)));
    show(question);
    const card = screen.getByRole("region", { name: "Brainstorm · question" });
    await userEvent.click(within(card).getByRole("radio", { name: /Postgres/ }));
    expect(send).toHaveBeenCalledWith("B) Postgres");
    expect(within(card).getByText("Sending...")).toBeTruthy();
    for (const choice of within(card).getAllByRole("radio")) expect((choice as HTMLButtonElement).disabled).toBe(true);
    fail(new Error("offline"));
    await vi.waitFor(() => expect(within(card).queryByText("Sending...")).toBeNull());
    for (const choice of within(card).getAllByRole("radio")) expect((choice as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("plan card", () => {
  it("shows '(no steps)', and accepts a draft plan", async () => {
    show(planCard({ steps: [] }));
    expect(screen.getByText("(no steps)")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Accept plan" }));
    expect(plan.acceptPlan).toHaveBeenCalledWith("p1");
  });

  it("removes a draft step through modifyPlan", async () => {
    show(planCard());
    await userEvent.click(screen.getByRole("button", { name: "Remove" }));
    expect(plan.modifyPlan).toHaveBeenCalledWith("p1", { action: "remove", stepId: "s1" });
  });

  it("edits and adds steps with trimmed texts", async () => {
    show(planCard());
    await userEvent.click(screen.getByRole("button", { name: "Edit" }));
    const field = screen.getByRole("textbox", { name: "Edit step 1" });
    await userEvent.clear(field);
    await userEvent.type(field, "  Run all tests ");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(plan.modifyPlan).toHaveBeenCalledWith("p1", {
      action: "update",
      stepId: "s1",
      changes: { description: "Run all tests" },
    });
    await userEvent.click(screen.getByRole("button", { name: "+ Add step" }));
    expect((screen.getByRole("button", { name: "Add" }) as HTMLButtonElement).disabled).toBe(true);
    await userEvent.type(screen.getByRole("textbox", { name: "New step description" }), "Lint");
    await userEvent.click(screen.getByRole("button", { name: "Add" }));
    expect(plan.modifyPlan).toHaveBeenLastCalledWith("p1", { action: "add", step: { description: "Lint" } });
  });

  it("shows no footer and no step editor for a completed plan, and cancel for a running one", async () => {
    const { unmount } = show(planCard({ status: "completed" }));
    expect(screen.queryAllByRole("button")).toEqual([]);
    expect(screen.queryByText("Modify steps")).toBeNull();
    unmount();
    show(planCard({ status: "in_progress" }));
    await userEvent.click(screen.getByRole("button", { name: "Cancel plan" }));
    expect(plan.cancelPlan).toHaveBeenCalledWith("p1");
  });
});

describe("cascade flow card", () => {
  it("offers approval for a waiting step and recovery for a failed step of an awaiting flow", async () => {
    show(
      flow({
        status: "awaiting_recovery",
        steps: [
          { id: "a", name: "Build", status: "waiting_approval" },
          { id: "b", name: "Test", status: "failed", error: "red" },
        ],
      }),
    );
    await userEvent.click(screen.getByRole("button", { name: "Approve step" }));
    expect(runtime.approveCascadeStep).toHaveBeenCalledWith("f1", "a");
    expect(screen.getByRole("button", { name: "Reject" })).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Skip step" }));
    expect(runtime.recoverCascadeStep).toHaveBeenCalledWith("f1", "b", "skip");
    expect(screen.getByRole("button", { name: "Retry" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Abort flow" })).toBeTruthy();
    expect(screen.queryByText("1 selected")).toBeNull();
  });

  it("offers no recovery for a failed step of a running flow, and selects a row on click", async () => {
    show(flow({ steps: [{ id: "b", name: "Test", status: "failed" }] }));
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
    await userEvent.click(screen.getByRole("option"));
    expect(screen.getByText("1 selected")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Cancel flow" }));
    expect(runtime.cancelCascadeFlow).toHaveBeenCalledWith("f1");
  });
});

describe("work log and notices", () => {
  it("shows a sub-millisecond duration as 1ms and a notice as a status", () => {
    show({
      kind: "agent-worklog",
      id: "w",
      ts: 1,
      stage: "action",
      status: "completed",
      title: "Read",
      durationMs: 0.2,
    });
    expect(screen.getByText("1ms")).toBeTruthy();
    show({ kind: "system-notice", id: "n", ts: 1, variant: "error", text: "Broke" });
    expect(screen.getByRole("status").textContent).toBe("Broke");
  });
});
