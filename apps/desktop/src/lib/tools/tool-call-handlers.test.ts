import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useActivityStore } from "../../stores/activity-store";
import { useCommandStore } from "../../stores/command-store";
import { useConnectionStore } from "../../stores/connection-store";
import { useSessionStore } from "../../stores/session-store";
import { useTimelineStore } from "../../stores/timeline-store";
import { useTurboStore } from "../../stores/turbo-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { completeMobileCommand, failMobileCommand } from "./tool-call-handlers";
import { applyToolChunk } from "../tool-chunk-listener";
import { resetToolCallExecutions } from "../tool-executor";
import { cancelCommandRun } from "./command-run";
import { dispatchWsEvent } from "../ws-dispatch";

let bridge: FakeBridge;
let execResult: unknown;

const deliver = (data: Record<string, unknown>) => dispatchWsEvent({ kind: "message", data });
const sent = () =>
  bridge.calls
    .filter((c) => c.cmd === "ws_send")
    .map((c) => JSON.parse((c.args as { json: string }).json) as Record<string, unknown>);
const sentOfType = (type: string) => sent().filter((m) => m.type === type);

beforeEach(() => {
  vi.useFakeTimers();
  execResult = { success: true, result: { exitCode: 0, stdout: "hi", stderr: "", durationMs: 7 } };
  bridge = installFakeBridge((cmd) => {
    if (cmd === "exec_tool") return execResult;
    if (cmd === "cancel_tool") return { success: true, result: { cancelled: true } };
    return null;
  });
  useSessionStore.setState({ workspace: { path: "/work/app", name: "app" } });
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  resetToolCallExecutions();
  useSessionStore.getState().reset();
  useTimelineStore.getState().reset();
  useConnectionStore.getState().reset();
  useActivityStore.getState().reset();
  useTurboStore.getState().reset();
  useCommandStore.getState().reset();
});

describe("tool calls from the gateway", () => {
  it("answers a tool call after the delivering callback returned, and records its activity", async () => {
    deliver({ type: "tool_call_request", data: { tool: "read_file", requestId: "t1", args: { path: "a" } } });
    expect(useActivityStore.getState().items).toMatchObject([
      { id: "tool:t1", kind: "tool", toolId: "t1", name: "read_file", status: "running", argsPreview: '{"path":"a"}' },
    ]);
    expect(bridge.calls.filter((c) => c.cmd === "exec_tool")).toEqual([]);

    await vi.advanceTimersByTimeAsync(0);
    expect(sentOfType("tool_call_response")).toMatchObject([{ requestId: "t1", success: true }]);
    expect(useActivityStore.getState().items).toMatchObject([{ id: "tool:t1", status: "completed" }]);
  });

  it("drops a request without requestId or tool", async () => {
    deliver({ type: "tool_call_request", data: { tool: "read_file" } });
    deliver({ type: "tool_call_request", data: { requestId: "t2" } });
    await vi.advanceTimersByTimeAsync(0);
    expect(sent()).toEqual([]);
  });

  it("reports cancelling and asks the native side to stop the command", async () => {
    deliver({ type: "tool_call_cancel", data: { requestId: "t3", conversationId: "c1" } });
    await vi.advanceTimersByTimeAsync(0);
    expect(sent()).toEqual([
      {
        type: "tool_call_progress",
        requestId: "t3",
        status: "cancelling",
        message: "Tool call cancelling",
        timestamp: Date.now(),
      },
    ]);
    expect(bridge.calls.filter((c) => c.cmd === "cancel_tool")).toEqual([
      { cmd: "cancel_tool", args: { requestId: "t3" } },
    ]);
  });
});

describe("terminal operations", () => {
  it("refuses a request without command", async () => {
    deliver({ type: "terminal_operation_request", data: { requestId: "op1" } });
    await vi.advanceTimersByTimeAsync(0);
    const fields = {
      requestId: "op1",
      success: false,
      stdout: "",
      stderr: "",
      exitCode: 1,
      executionTime: 0,
      error: "Missing command for terminal operation",
    };
    expect(sent()).toEqual([{ type: "terminal_operation_response", ...fields, data: fields }]);
  });

  it("runs the command as execute_command and reports its output", async () => {
    useSessionStore.setState({ permissionMode: "ask" });
    execResult = { success: true, result: { stdout: "hi", stderr: "", durationMs: 7 } };
    deliver({
      type: "terminal_operation_request",
      data: {
        requestId: "op2",
        command: "printf hi",
        cwd: "/work/app/src",
        timeout: 0,
        preApproved: true,
        env: { A: "1" },
      },
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.calls.find((c) => c.cmd === "exec_tool")?.args).toEqual({
      workspace: "/work/app",
      name: "execute_command",
      args: { command: "printf hi", cwd: "src", env: { A: "1" } },
      requestId: "op2",
    });
    const fields = { requestId: "op2", success: true, stdout: "hi", stderr: "", exitCode: 0, executionTime: 7 };
    expect(sent()).toEqual([{ type: "terminal_operation_response", ...fields, data: fields }]);
  });
});

describe("terminal operations without request id", () => {
  it("run each under a key of its own, with their own output and cancel, and answer as 'unknown'", async () => {
    const held: ((answer: unknown) => void)[] = [];
    bridge = installFakeBridge((cmd) => {
      if (cmd === "exec_tool") return new Promise((resolve) => held.push(resolve));
      if (cmd === "cancel_tool") return { success: true, result: { cancelled: true } };
      return null;
    });
    deliver({ type: "terminal_operation_request", data: { command: "sleep 1" } });
    deliver({ type: "terminal_operation_request", data: { command: "sleep 2" } });
    await vi.advanceTimersByTimeAsync(0);

    const runIds = bridge.calls
      .filter((c) => c.cmd === "exec_tool")
      .map((c) => (c.args as { requestId: string }).requestId);
    expect(runIds).toHaveLength(2);
    const [first = "", second = ""] = runIds;
    expect(new Set([first, second, "unknown"]).size).toBe(3);
    const runs = () => useCommandStore.getState().runs.map((r) => [r.requestId, r.command, r.status, r.stdout]);
    expect(runs()).toEqual([
      [second, "sleep 2", "running", undefined],
      [first, "sleep 1", "running", undefined],
    ]);
    applyToolChunk({ requestId: first, stream: "stdout", data: "one" });
    expect(runs()[1]).toEqual([first, "sleep 1", "running", "one"]);
    expect(runs()[0]?.[3]).toBeUndefined();

    // A row's cancel reaches its own run; the gateway's cancel of "unknown" reaches both.
    cancelCommandRun(first);
    deliver({ type: "tool_call_cancel", data: { requestId: "unknown" } });
    await vi.advanceTimersByTimeAsync(0);
    const cancelled = bridge.calls.filter((c) => c.cmd === "cancel_tool").map((c) => c.args);
    expect(cancelled).toEqual([
      { requestId: first },
      { requestId: "unknown" },
      { requestId: first },
      { requestId: second },
    ]);

    const stopped = { exitCode: 1, stdout: "", stderr: "", cancelled: true, timedOut: false, durationMs: 5 };
    for (const resolve of held) resolve({ success: true, result: stopped });
    await vi.advanceTimersByTimeAsync(0);
    const fields = {
      requestId: "unknown",
      success: false,
      stdout: "",
      stderr: "",
      exitCode: 1,
      executionTime: 5,
      error: "command cancelled on desktop",
    };
    expect(sentOfType("terminal_operation_response")).toEqual([
      { type: "terminal_operation_response", ...fields, data: fields },
      { type: "terminal_operation_response", ...fields, data: fields },
    ]);
    expect(runs().map(([id, , status]) => [id, status])).toEqual([
      [second, "cancelled"],
      [first, "cancelled"],
    ]);
  });
});

describe("mobile commands", () => {
  it("refuses a command for another workspace without touching the chat", async () => {
    deliver({ type: "execute_mobile_command", data: { workspaceId: "desktop:/else", command: "hi", requestId: "m1" } });
    await vi.advanceTimersByTimeAsync(0);
    expect(sent()).toEqual([
      {
        type: "command_execution_result",
        data: {
          workspaceId: "desktop:/else",
          requestId: "m1",
          success: false,
          error: "Workspace mismatch: this desktop runtime does not own the requested workspace",
          timestamp: new Date().toISOString(),
        },
      },
    ]);
    expect(useSessionStore.getState().messages).toEqual([]);
  });

  it("sends the prompt as an agent chat turn and answers with the completed stream", async () => {
    useSessionStore.setState({ runtimeSessionId: "rt1" });
    deliver({
      type: "execute_mobile_command",
      data: { workspaceId: "desktop:/work/app", command: "fix it", requestId: "m2" },
    });
    await vi.advanceTimersByTimeAsync(0);

    const conversationId = useSessionStore.getState().conversationId;
    expect(conversationId).toEqual(expect.any(String));
    expect(useSessionStore.getState().messages).toMatchObject([
      { id: "m2", role: "user", content: "fix it", origin: "mobile" },
    ]);
    expect(useTimelineStore.getState().items).toMatchObject([{ kind: "user-text", id: "m2", origin: "mobile" }]);
    expect(sentOfType("ai_chat_stream")[0]?.data).toMatchObject({
      requestId: "m2",
      message: "fix it",
      conversationId,
      targetSession: "rt1",
      workspaceId: "desktop:/work/app",
      workspaceRoot: "/work/app",
      history: [{ role: "user", content: "fix it" }],
      context: { workspaceRoot: "/work/app" },
      mode: "agent",
      surfaceMode: "agent",
      executionRoute: "BUILD",
      messageId: "m2",
    });

    completeMobileCommand({
      messageId: "m2",
      fullResponse: "",
      response: "done",
      model: "m",
      totalTokens: 12,
      cost: Infinity,
    });
    failMobileCommand({ messageId: "m2", error: "late" });
    expect(sentOfType("command_execution_result").map((m) => m.data)).toEqual([
      {
        workspaceId: "desktop:/work/app",
        requestId: "m2",
        success: true,
        result: { message: "done", model: "m", totalTokens: 12 },
        timestamp: expect.any(String),
      },
    ]);
  });

  it("answers a time-out when no stream finishes the command", async () => {
    deliver({
      type: "execute_mobile_command",
      data: { workspaceId: "desktop:/work/app", command: "hi", requestId: "m3" },
    });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(sentOfType("command_execution_result").map((m) => m.data)).toMatchObject([
      { requestId: "m3", success: false, error: "Desktop command timed out after 120000ms" },
    ]);
  });
});

describe("turbo mode", () => {
  it("records the gateway's turbo mode and shows what it approved or blocked", () => {
    deliver({ type: "turbo_mode.config_updated", data: { config: { enabled: true } } });
    expect(useTurboStore.getState()).toMatchObject({ hydrated: true, enabled: true, config: { enabled: true } });
    deliver({ type: "turbo_mode.status", data: { enabled: "yes", config: [1] } });
    expect(useTurboStore.getState()).toMatchObject({ enabled: false, config: null });

    deliver({ type: "turbo_mode.auto_approved", data: { operation: { toolName: "write_file", path: "a.ts" } } });
    deliver({ type: "turbo_mode.blocked", data: { operation: {} } });
    deliver({ type: "turbo_mode_error", error: "quota", data: { error: "inner" } });
    const notices = useTimelineStore
      .getState()
      .items.map((item) => (item.kind === "system-notice" ? [item.variant, item.text] : []));
    expect(notices).toEqual([
      ["info", "Turbo auto-approved: write_file a.ts"],
      ["info", "Turbo blocked an unsafe operation."],
      ["error", "quota"],
    ]);
    expect(useTurboStore.getState().lastAutoApproved?.summary).toBe("write_file a.ts");
    expect(useConnectionStore.getState().lastError).toBe("quota");
  });
});
