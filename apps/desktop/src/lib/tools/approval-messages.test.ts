import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useApprovalStore } from "../../stores/approval-store";
import { useConnectionStore } from "../../stores/connection-store";
import { useSessionStore } from "../../stores/session-store";
import { useZaduviruvStore } from "../../stores/zaduviruv-store";
import { dispatchWsEvent } from "../ws-dispatch";
import { normalizeApprovalState } from "./approval-messages";

const deliver = (type: string, data: Record<string, unknown>) =>
  dispatchWsEvent({ kind: "message", data: { type, data } });
const pending = () => useApprovalStore.getState().pending;
const resolved = () => useApprovalStore.getState().resolved;

beforeEach(() => {
  useSessionStore.setState({ runtimeSessionId: "runtime-1" });
});

afterEach(() => {
  useApprovalStore.getState().reset();
  useSessionStore.getState().reset();
  useConnectionStore.getState().reset();
  useZaduviruvStore.setState(useZaduviruvStore.getInitialState(), true);
});

describe("single tool approvals", () => {
  it("ignores an approval without a tool name", () => {
    deliver("tool_approval_required", { toolRunId: "t1", conversationId: "c1" });
    expect(pending()).toEqual([]);
  });

  it("keys the entry by the tool run id and resolves it by its session id", () => {
    deliver("tool_approval_required", {
      toolRunId: "t1",
      approvalSessionId: "s1",
      toolName: "read_file",
      toolArgs: { path: "src/a.ts" },
      conversationId: "c1",
      guardian: {
        riskLevel: "high",
        riskReasons: [{ code: "R1", message: "reads secrets", evidence: ".env" }, { code: 3 }],
        source: "ai",
        confidence: 0.826,
      },
    });
    expect(pending()).toEqual([
      {
        id: "t1",
        toolRunId: "t1",
        approvalSessionId: "s1",
        kind: "single",
        source: "gateway",
        toolName: "read_file",
        summary: "read_file",
        conversationId: "c1",
        targetSession: null,
        requestedAt: expect.any(Number),
        state: "pending",
        toolArgs: { path: "src/a.ts" },
        guardian: {
          riskLevel: "high",
          riskReasons: [{ code: "R1", message: "reads secrets", evidence: ".env" }],
          source: "ai",
          confidence: 0.826,
        },
      },
    ]);

    deliver("tool_approval_resolved", { approvalId: "s1", decision: "approved", conversationId: "c1" });
    expect(pending()).toEqual([]);
    expect(resolved()).toMatchObject([{ id: "t1", toolRunId: "t1", approvalSessionId: "s1", decision: "approved" }]);
  });

  it("keeps one entry for an approval announced twice, with the later fields", () => {
    deliver("tool_approval_required", { approvalId: "t1", toolName: "read_file", conversationId: "c1" });
    deliver("tool_approval_required", { id: "t1", toolName: "read_file", summary: "Read a.ts", conversationId: "c1" });
    expect(pending()).toMatchObject([{ id: "t1", summary: "Read a.ts" }]);
  });

  it("takes only approved, rejected and timeout as decisions, from decision or else state", () => {
    deliver("tool_approval_required", { toolRunId: "t1", toolName: "update_file", conversationId: "c1" });
    deliver("tool_approval_resolved", { toolRunId: "t1", decision: "executed", conversationId: "c1" });
    deliver("tool_approval_updated", { toolRunId: "t1", conversationId: "c1" });
    expect(pending()).toHaveLength(1);
    deliver("tool_approval_updated", { toolRunId: "t1", state: "rejected", conversationId: "c1" });
    expect(pending()).toEqual([]);
    expect(resolved()).toMatchObject([{ id: "t1", decision: "rejected" }]);
  });

  it("drops the messages of another runtime session", () => {
    deliver("tool_approval_required", {
      toolRunId: "t1",
      toolName: "read_file",
      conversationId: "c1",
      targetSession: "runtime-2",
    });
    expect(pending()).toEqual([]);
  });
});

describe("batch approvals", () => {
  it("keeps the items with an id and a tool name and resolves the batch by its id", () => {
    deliver("tool.batch.approval.required", {
      batchId: "b1",
      conversationId: "c1",
      targetSession: "runtime-1",
      tools: [
        { id: "i1", toolName: "create_file", summary: "Create a.ts" },
        { id: "i2", toolName: "git_add" },
        { id: "i3" },
        "x",
      ],
    });
    expect(pending()).toEqual([
      {
        id: "b1",
        kind: "batch",
        source: "gateway",
        conversationId: "c1",
        targetSession: "runtime-1",
        requestedAt: expect.any(Number),
        state: "pending",
        batch: [
          { id: "i1", toolName: "create_file", summary: "Create a.ts" },
          { id: "i2", toolName: "git_add", summary: "git_add" },
        ],
      },
    ]);
    deliver("tool.batch.approval.resolved", {
      id: "b1",
      state: "timeout",
      conversationId: "c1",
      targetSession: "runtime-1",
    });
    expect(pending()).toEqual([]);
    expect(resolved()).toMatchObject([{ id: "b1", decision: "timeout" }]);
  });
});

describe("approval sessions", () => {
  const created = (extra: Record<string, unknown> = {}) =>
    deliver("approval.session.created", {
      sessionId: "s1",
      approvalId: "t1",
      toolName: "execute_command",
      conversationId: "c1",
      pendingExpiresAt: "2030-01-01T00:00:00Z",
      ...extra,
    });

  it("opens an entry with the normalised state and its expiry", () => {
    created({ state: "CREATED" });
    expect(pending()).toMatchObject([
      { id: "t1", toolRunId: "t1", approvalSessionId: "s1", state: "pending", expiresAt: "2030-01-01T00:00:00Z" },
    ]);
  });

  it("updates an approved session in place and resolves it on another decision", () => {
    created();
    deliver("approval.session.updated", {
      approvalSessionId: "s1",
      state: "Approved",
      approvedFromDevice: "phone",
      approvedExpiresAt: "2030-01-02T00:00:00Z",
    });
    expect(pending()).toMatchObject([
      { id: "t1", state: "approved", approvedFromDevice: "phone", expiresAt: "2030-01-02T00:00:00Z" },
    ]);
    expect(resolved()).toEqual([]);

    deliver("approval.session.updated", { sessionId: "s1", state: "denied", conversationId: "c1", reason: "no" });
    expect(pending()).toEqual([]);
    expect(resolved()).toMatchObject([{ id: "t1", decision: "rejected", resolvedByDevice: "phone", reason: "no" }]);
  });

  it.each([
    ["approval.session.resolved", "completed", "executed"],
    ["approval.session.resolved", "canceled", "cancelled"],
    ["approval.session.resolved", "bogus", "failed"],
    ["approval.session.resolved", "claimed", "failed"],
    ["approval.session.expired", "approved", "timeout"],
    ["approval.session.expired", undefined, "timeout"],
  ])("%s with state %s resolves as %s", (type, state, decision) => {
    created();
    deliver(type, { toolRunId: "t1", state, conversationId: "c1" });
    expect(pending()).toEqual([]);
    expect(resolved()).toMatchObject([{ id: "t1", decision }]);
  });

  it("names the states case-insensitively", () => {
    const table: Record<string, string | null> = {
      PENDING: "pending",
      executing: "executing",
      Timed_Out: "timeout",
      expired: "timeout",
      denied: "rejected",
      done: null,
    };
    for (const [state, want] of Object.entries(table)) expect(normalizeApprovalState(state), state).toBe(want);
    expect(normalizeApprovalState(3)).toBeNull();
  });
});

describe("Guardian verdicts", () => {
  it("stores the clamped verdict with at most eight reason codes, whatever the runtime session", () => {
    deliver("guardian.tool.classified", {
      toolName: "run_command",
      riskLevel: "high",
      source: "rules",
      confidence: 3,
      reasonCodes: ["a", "b", 1, "c", "d", "e", "f", "g", "h", "i", "j"],
      generatedAtMs: 42,
      targetSession: "runtime-2",
    });
    expect(useZaduviruvStore.getState().guardianLastVerdict).toEqual({
      toolName: "run_command",
      riskLevel: "high",
      source: "rules",
      confidence: 1,
      reasonCodes: ["a", "b", "c", "d", "e", "f", "g", "h"],
      generatedAtMs: 42,
    });
  });

  it("needs a tool, a known risk level and a known source", () => {
    const base = { toolName: "read_file", riskLevel: "low", source: "ai" };
    for (const broken of [{ toolName: "" }, { riskLevel: "severe" }, { source: "human" }]) {
      deliver("guardian.tool.classified", { ...base, ...broken });
    }
    expect(useZaduviruvStore.getState().guardianLastVerdict).toBeNull();
    deliver("guardian.tool.classified", { ...base, confidence: "high" });
    expect(useZaduviruvStore.getState().guardianLastVerdict).toMatchObject({ confidence: 0, reasonCodes: [] });
  });
});
