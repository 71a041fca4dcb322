import { describe, expect, it } from "vitest";

import { deriveAgentState, type AgentStateInput } from "./agent-state";

const ready: AgentStateInput = {
  status: "connected",
  runtimeState: "ready",
  lastError: null,
  runtimeSessionId: "r1",
  stream: null,
  tools: { running: 0, completed: 0, failed: 0 },
  pendingApprovals: 0,
};

describe("deriveAgentState", () => {
  const cases: [string, Partial<AgentStateInput>, string, object][] = [
    ["ready and idle", {}, "idle", { link: { kind: "ready" } }],
    [
      "offline",
      { status: "disconnected", lastError: "boom" },
      "offline",
      { alert: { kind: "error", message: "boom" } },
    ],
    [
      "ready state without a runtime session",
      { runtimeSessionId: null },
      "handshake-pending",
      { link: { kind: "handshake-pending", detail: "Runtime has not confirmed yet. Send once it reports ready." } },
    ],
    [
      "approval wins over a failed tool",
      { pendingApprovals: 1, tools: { running: 0, completed: 0, failed: 1 } },
      "awaiting-approval",
      { alert: { kind: "awaiting-approval", count: 1 } },
    ],
    ["error while connected is no alert", { lastError: "late" }, "idle", { alert: { kind: "none" } }],
    ["thinking", { stream: { startedAt: 5, hasContent: false } }, "agent-thinking", {}],
    [
      "acting",
      { stream: { startedAt: 5, hasContent: false }, tools: { running: 1, completed: 2, failed: 0 } },
      "agent-acting",
      { activity: { kind: "acting", startedAt: 5, activeTools: 1, completedTools: 2 } },
    ],
    ["streaming", { stream: { startedAt: 5, hasContent: true } }, "agent-streaming", {}],
  ];
  it.each(cases)("%s", (_name, patch, label, state) => {
    const snapshot = deriveAgentState({ ...ready, ...patch });
    expect(snapshot.primaryLabel).toBe(label);
    expect(snapshot.state).toMatchObject(state);
    expect(snapshot.inputBlocked).toBe(snapshot.state.link.kind !== "ready");
  });
});
