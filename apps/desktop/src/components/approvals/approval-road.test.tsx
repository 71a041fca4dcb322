// A tool call that needs the user's approval, from the gateway's messages through the card's
// button to the tool run and its response.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useAgentState } from "../../hooks/use-agent-state";
import { resetToolCallExecutions } from "../../lib/tool-executor";
import { dispatchWsEvent } from "../../lib/ws-dispatch";
import { useActivityStore } from "../../stores/activity-store";
import { useApprovalStore } from "../../stores/approval-store";
import { readFeatureProjection, useCapabilityStore } from "../../stores/capability-store";
import { useConnectionStore } from "../../stores/connection-store";
import { useSessionStore } from "../../stores/session-store";
import { useTimelineStore } from "../../stores/timeline-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { ApprovalCard } from "./ApprovalCard";

let bridge: FakeBridge;

const deliver = (type: string, data: Record<string, unknown>) =>
  act(() => dispatchWsEvent({ kind: "message", data: { type, data } }));
const sentOfType = (type: string) =>
  bridge.calls
    .filter((c) => c.cmd === "ws_send")
    .map((c) => JSON.parse((c.args as { json: string }).json) as Record<string, unknown>)
    .filter((m) => m.type === type);
const execCalls = () => bridge.calls.filter((c) => c.cmd === "exec_tool");

function AgentAlert() {
  return <output aria-label="agent state">{useAgentState().primaryLabel}</output>;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "info").mockImplementation(() => {});
  bridge = installFakeBridge((cmd) =>
    cmd === "exec_tool" ? { success: true, result: { path: "a.ts", size: 3 } } : null,
  );
  useSessionStore.setState({
    workspace: { path: "/work/app", name: "app" },
    conversationId: "c1",
    runtimeSessionId: "runtime-1",
    permissionMode: "ask",
  });
  useConnectionStore.setState({ status: "connected", runtimeState: "ready" });
  useCapabilityStore.getState().hydrate({
    capabilities: ["tool_approval"],
    features: readFeatureProjection({ client: { tool_approval: true } }),
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  resetToolCallExecutions();
  useApprovalStore.getState().reset();
  useCapabilityStore.getState().reset();
  useSessionStore.getState().reset();
  useConnectionStore.getState().reset();
  useTimelineStore.getState().reset();
  useActivityStore.getState().reset();
});

async function requestApprovedEdit() {
  render(
    <>
      <ApprovalCard />
      <AgentAlert />
    </>,
  );
  deliver("tool_approval_required", {
    toolRunId: "R",
    toolName: "update_file",
    toolArgs: { path: "a.ts" },
    conversationId: "c1",
  });
  deliver("tool_call_request", {
    tool: "update_file",
    requestId: "R",
    args: { path: "a.ts", content: "new" },
    conversationId: "c1",
  });
  await act(() => vi.advanceTimersByTimeAsync(0));
}

describe("a tool call waiting for approval", () => {
  it("shows the row, runs the tool once after the gateway's approval and answers", async () => {
    await requestApprovedEdit();
    expect(screen.getByText("Edit a.ts")).toBeInTheDocument();
    expect(screen.getByLabelText("agent state")).toHaveTextContent("awaiting-approval");
    expect(execCalls()).toEqual([]);

    // Testing Library's user events wait on a timer of their own, which the fake timers would hold.
    fireEvent.click(screen.getByRole("button", { name: "Approve" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(sentOfType("tool_approval_decision")).toEqual([
      { type: "tool_approval_decision", data: { toolRunId: "R", decision: "approved", conversationId: "c1" } },
    ]);
    // Sending the decision decides nothing here: the gateway's resolution does.
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(execCalls()).toEqual([]);

    deliver("tool_approval_resolved", { toolRunId: "R", decision: "approved", conversationId: "c1" });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(execCalls()).toHaveLength(1);
    expect(sentOfType("tool_call_response")).toEqual([
      {
        type: "tool_call_response",
        requestId: "R",
        success: true,
        result: { success: true, path: "a.ts", size: 3 },
        conversationId: "c1",
      },
    ]);
    expect(screen.queryByText("Edit a.ts")).toBeNull();
    expect(screen.getByLabelText("agent state")).toHaveTextContent("idle");
  });

  it("runs nothing after a rejection and says so in the response", async () => {
    await requestApprovedEdit();
    deliver("tool_approval_resolved", { toolRunId: "R", decision: "rejected", conversationId: "c1" });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(execCalls()).toEqual([]);
    expect(sentOfType("tool_call_response")).toEqual([
      {
        type: "tool_call_response",
        requestId: "R",
        success: false,
        error: "user rejected the tool call on desktop",
        conversationId: "c1",
      },
    ]);
  });
});
