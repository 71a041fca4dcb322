import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useActivityStore } from "../stores/activity-store";
import { useConnectionStore } from "../stores/connection-store";
import { useSessionStore } from "../stores/session-store";
import { useTimelineStore, type CascadeFlowItem, type PlanCardItem } from "../stores/timeline-store";
import { installFakeBridge } from "../test/fake-bridge";
import { formatPlanStepDescription } from "./plan-step-description";
import { dispatchWsEvent } from "./ws-dispatch";

const deliver = (type: string, data: Record<string, unknown> = {}) =>
  dispatchWsEvent({ kind: "message", data: { type, data: { conversationId: "c1", ...data } } });
const entity = (id: string) => useActivityStore.getState().items.find((e) => e.id === id);
const items = () => useTimelineStore.getState().items;
const card = () => items().find((i): i is PlanCardItem => i.kind === "plan-card");
const flow = () => items().find((i): i is CascadeFlowItem => i.kind === "cascade-flow");
const notices = () => items().filter((i) => i.kind === "system-notice");

const MARKUP = "Read <tool_call>read_file <arg_key>path</arg_key><arg_value>src/a.ts</tool_call>";

beforeEach(() => {
  installFakeBridge();
  useSessionStore.setState({ conversationId: "c1" });
});

afterEach(() => {
  useActivityStore.getState().reset();
  useTimelineStore.getState().reset();
  useSessionStore.getState().reset();
  useConnectionStore.getState().reset();
});

describe("plan step descriptions", () => {
  it.each([
    ["  Run   the\ttests ", "Run the tests"],
    ["", ""],
    [MARKUP, "Read a.ts"],
    ["<tool_call>read_file <arg_key>path<arg_value>src/b.ts", "Read b.ts"],
    ["<TOOL_CALL>mystery_tool</tool_call>", "mystery_tool"],
    ["Do <tool_call> <b>it</b>", "Do it"],
  ])("formats %j as %j", (input, output) => {
    expect(formatPlanStepDescription(input)).toBe(output);
  });
});

describe("plans", () => {
  it("shows a generated plan, keeping only steps with ids and humanising tool markup", () => {
    deliver("ai.plan.generated", { plan: { id: "p1", steps: [{ description: "x" }] } });
    expect(card()).toMatchObject({ planId: "p1", status: "draft", steps: [] });
    expect(useSessionStore.getState().pendingPlan).toBe(true);
    deliver("ai.plan.generated", {
      plan: { id: "p1", title: "T", status: "odd", steps: [{ id: "s1", description: MARKUP, status: "done" }] },
    });
    expect(card()).toMatchObject({ title: "T", steps: [{ id: "s1", description: "Read a.ts", status: "pending" }] });
    expect(entity("plan:p1")).toMatchObject({ conversationId: "c1", plan: { status: "draft" } });
  });

  it("walks a plan through acceptance, steps and completion in entity and card", () => {
    deliver("ai.plan.generated", { plan: { id: "p1", steps: [{ id: "s1", description: "a" }] } });
    deliver("ai.plan.accepted", { planId: "p1" });
    expect(useSessionStore.getState().pendingPlan).toBe(false);
    deliver("ai.plan.step.start", { planId: "p1", step: { id: "s1" } });
    expect(card()?.steps[0]?.status).toBe("in_progress");
    deliver("ai.plan.step.error", { planId: "p1", stepId: "s1", message: "broke" });
    expect(card()?.steps[0]).toMatchObject({ status: "failed", error: "broke" });
    deliver("ai.plan.step.complete", { planId: "p1", stepId: "s1" });
    expect(card()?.steps[0]).toEqual({ id: "s1", description: "a", status: "completed" });
    expect(entity("plan:p1")).toMatchObject({ plan: { status: "in_progress", steps: [{ status: "completed" }] } });
    deliver("ai.plan.complete", { planId: "p1", status: "done" });
    expect(card()?.status).toBe("draft");
    expect(entity("plan:p1")).toMatchObject({ plan: { status: "draft" } });
    deliver("ai.plan.complete", { planId: "p1" });
    expect(card()?.status).toBe("completed");
  });

  it("cancels the card only, and discards the card of a discarded plan", () => {
    deliver("ai.plan.generated", { plan: { id: "p1", steps: [] } });
    deliver("ai.plan.cancelled", { planId: "p1" });
    expect(card()?.status).toBe("cancelled");
    expect(entity("plan:p1")).toMatchObject({ plan: { status: "draft" } });
    deliver("ai.plan.discarded", { planId: "p1" });
    expect(card()).toBeUndefined();
  });

  it("shows a modified plan as sent, titled 'Plan updated' when untitled", () => {
    deliver("ai.plan.modified", { plan: { id: "p2", steps: [{ id: "s", description: MARKUP }, { id: "t" }] } });
    expect(card()).toMatchObject({ title: "Plan updated", status: "draft", steps: [{ description: MARKUP }] });
    expect(card()?.steps).toHaveLength(1);
  });

  it("shows plan thinking as a notice and a Planning entity until done", () => {
    deliver("ai.plan.started", { requestId: "r" });
    deliver("ai.plan.thinking", { requestId: "r", message: "Reading files" });
    expect(items()).toMatchObject([{ id: "plan-thinking:r", variant: "info", text: "Reading files" }]);
    expect(entity("activity:plan-thinking:r")).toMatchObject({
      title: "Planning",
      items: [{ label: "Reading files" }],
    });
    deliver("ai.plan.thinking", { done: true, requestId: "r" });
    expect(items()).toEqual([]);
    expect(entity("activity:plan-thinking:r")).toMatchObject({
      items: [{ id: "thinking", label: "Plan response received", status: "completed" }],
    });
  });

  it("fails a plan by id, or reports a plan error without one", () => {
    deliver("ai.plan.generated", { plan: { id: "p1", steps: [] } });
    deliver("ai.plan.error", { planId: "p1", error: "bad" });
    expect(card()).toMatchObject({ status: "failed", error: "bad" });
    expect(entity("plan:p1")).toMatchObject({ plan: { status: "failed", errorMessage: "bad" } });
    deliver("ai.plan.error", {});
    expect(useConnectionStore.getState().lastError).toBe("Plan mode failed.");
    expect(notices()).toMatchObject([{ variant: "error", text: "Plan mode failed." }]);
  });

  it("adds a plan chat answer as a routed assistant message", () => {
    deliver("ai.plan.chat_answer", { planId: "p1", answer: "Because." });
    expect(useSessionStore.getState().messages).toMatchObject([{ id: "plan-answer:p1", content: "Because." }]);
    expect(items()).toMatchObject([
      { id: "plan-answer:p1", routing: { surfaceMode: "plan", executionRoute: "ARCHITECT", workflowPhase: "plan" } },
    ]);
  });
});

describe("cascades", () => {
  it("records a step of an unknown flow only as an activity entity", () => {
    deliver("cascade.step.started", { flowId: "f", stepId: "s", tool: "grep" });
    expect(items()).toEqual([]);
    expect(entity("cascade:f:s")).toMatchObject({ stepName: "s", status: "running", tool: "grep" });
  });

  it("keeps a step's name through messages that do not name it", () => {
    deliver("cascade.flow.created", { flow: { id: "f", steps: [{ id: "s", title: "Run tests" }, { name: "x" }] } });
    expect(useSessionStore.getState().activeCascadeFlowId).toBe("f");
    expect(flow()).toMatchObject({ status: "planning", steps: [{ id: "s", name: "Run tests", status: "pending" }] });
    deliver("cascade.flow.started", { id: "f" });
    deliver("cascade.step.approval_required", { flowId: "f", stepId: "s" });
    deliver("cascade.step.approved", { flowId: "f", stepId: "s" });
    deliver("cascade.step.approval_required", { flowId: "f", stepId: "n" });
    expect(flow()).toMatchObject({
      status: "running",
      steps: [
        { name: "Run tests", status: "running" },
        { id: "n", name: "n", status: "waiting_approval" },
      ],
    });
  });

  it("requires recovery: failed step and entity, awaiting flow, one error notice", () => {
    deliver("cascade.flow.created", { flowId: "f", status: "running" });
    deliver("cascade.step.recovery_required", { flowId: "f", stepId: "s" });
    expect(flow()).toMatchObject({
      status: "awaiting_recovery",
      steps: [{ status: "failed", error: "Recovery required" }],
    });
    expect(entity("cascade:f:s")).toMatchObject({ status: "failed", errorMessage: "Recovery required" });
    expect(notices()).toMatchObject([{ variant: "error", text: "Recovery required" }]);
  });

  it("ends flows: completion records an entity, cancellation clears the active flow without an id", () => {
    deliver("cascade.flow.created", { flowId: "f" });
    deliver("cascade.flow.cancelled", {});
    expect(useSessionStore.getState().activeCascadeFlowId).toBeNull();
    expect(flow()?.status).toBe("planning");
    deliver("cascade.flow.completed", { flowId: "f" });
    expect(flow()?.status).toBe("completed");
    expect(entity("cascade-flow:f")).toMatchObject({ status: "completed" });
    deliver("cascade.flow.status.response", { flow: { id: "f", status: "paused", steps: [] } });
    expect(flow()).toMatchObject({ status: "paused", steps: [] });
  });

  it("fails and rejects steps with their error texts", () => {
    deliver("cascade.flow.created", { flowId: "f" });
    deliver("cascade.step.failed", { flowId: "f", stepId: "a", stepTitle: "A", error: "E" });
    deliver("cascade.step.rejected", { flowId: "f", stepId: "b", reason: "no" });
    expect(flow()?.steps).toMatchObject([
      { id: "a", name: "A", status: "failed", error: "E" },
      { id: "b", name: "b", status: "rejected", error: "no" },
    ]);
    expect(entity("cascade:f:a")).toMatchObject({ stepName: "A", errorMessage: "E" });
  });
});
