import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { useSessionStore } from "../stores/session-store";
import { installFakeBridge } from "../test/fake-bridge";
import { useToolApprovalActions } from "./use-tool-approval-actions";

afterEach(() => useSessionStore.getState().reset());

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe("useToolApprovalActions", () => {
  it("decides a timeline item for the current conversation and runtime session", async () => {
    const bridge = installFakeBridge();
    useSessionStore.setState({ conversationId: "c1", runtimeSessionId: "runtime-1" });
    const { result } = renderHook(() => useToolApprovalActions());
    result.current.approve("t1");
    useSessionStore.setState({ conversationId: null, runtimeSessionId: null });
    result.current.reject("t2");
    await settle();
    expect(bridge.calls.map((c) => JSON.parse((c.args as { json: string }).json) as unknown)).toEqual([
      {
        type: "tool_approval_decision",
        data: { toolRunId: "t1", decision: "approved", conversationId: "c1", targetSession: "runtime-1" },
      },
      { type: "tool_approval_decision", data: { toolRunId: "t2", decision: "rejected" } },
    ]);
  });

  it("ignores a failed send", async () => {
    installFakeBridge(() => {
      throw "ws not connected";
    });
    const { result } = renderHook(() => useToolApprovalActions());
    expect(() => result.current.approve("t1")).not.toThrow();
    await settle();
  });
});
