import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { useActivityStore, type ToolActivity } from "../stores/activity-store";
import { useConnectionStore } from "../stores/connection-store";
import { useSessionStore } from "../stores/session-store";
import { useAgentState } from "./use-agent-state";

const tool = (toolId: string, status: ToolActivity["status"], conversationId: string): ToolActivity => ({
  id: `tool:${toolId}`,
  ts: 1,
  conversationId,
  targetSession: null,
  kind: "tool",
  toolId,
  name: "read_file",
  status,
});

afterEach(() => {
  useActivityStore.getState().reset();
  useSessionStore.getState().reset();
  useConnectionStore.getState().reset();
});

describe("useAgentState", () => {
  it("is blocked by a failed tool of the conversation, not by one of another", () => {
    useConnectionStore.setState({ status: "connected", runtimeState: "ready" });
    useSessionStore.setState({ conversationId: "c1", runtimeSessionId: "r" });
    useActivityStore.getState().upsert(tool("a", "failed", "c2"));
    const { result, rerender } = renderHook(() => useAgentState());
    expect(result.current.state.alert.kind).not.toBe("blocked");
    useActivityStore.getState().upsert(tool("b", "failed", "c1"));
    rerender();
    expect(result.current.state.alert).toEqual({ kind: "blocked", failedTools: 1 });
  });
});
