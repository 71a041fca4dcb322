import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { useActivityStore, type ToolActivity } from "../stores/activity-store";
import { useConnectionStore } from "../stores/connection-store";
import { useSessionStore } from "../stores/session-store";
import { useAgentLinkState, useAgentState } from "./use-agent-state";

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

describe("useAgentLinkState", () => {
  it("follows the link and a failure's alert, and does not render for a tool's progress", () => {
    useConnectionStore.setState({ status: "reconnecting", runtimeState: "ready", lastError: "socket closed" });
    useSessionStore.setState({ conversationId: "c1", runtimeSessionId: "r" });
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return useAgentLinkState();
    });
    expect(result.current).toMatchObject({
      ready: false,
      link: { kind: "reconnecting" },
      alertMessage: "socket closed",
    });

    const before = renders;
    act(() => useActivityStore.getState().upsert(tool("a", "running", "c1")));
    act(() => useActivityStore.getState().upsert(tool("a", "completed", "c1")));
    expect(renders).toBe(before);

    // A failed tool of the conversation outranks the error alert, as in the whole agent state.
    act(() => useActivityStore.getState().upsert(tool("b", "failed", "c1")));
    expect(result.current.alertMessage).toBeNull();
    act(() => useConnectionStore.setState({ status: "connected", lastError: null }));
    expect(result.current).toMatchObject({ ready: true, link: { kind: "ready" }, alertMessage: null });
  });
});
