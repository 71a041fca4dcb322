import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useApprovalStore } from "../stores/approval-store";
import { useCommandStore } from "../stores/command-store";
import { useSessionStore, type PermissionMode } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import {
  dispatchToolCall,
  handleToolCallRequest,
  normalizePathArguments,
  readToolCallRequest,
  resetToolCallExecutions,
  type ToolCallRequest,
} from "./tool-executor";

type ExecAnswer = (args: Record<string, unknown>) => unknown;

let bridge: FakeBridge;
let execAnswer: ExecAnswer;

function request(fields: Partial<ToolCallRequest> & { tool: string }): ToolCallRequest {
  return { type: "tool_call_request", args: {}, requestId: "r1", preApproved: false, ...fields };
}

const execCalls = () => bridge.calls.filter((c) => c.cmd === "exec_tool").map((c) => c.args as Record<string, unknown>);
const sent = () =>
  bridge.calls
    .filter((c) => c.cmd === "ws_send")
    .map((c) => JSON.parse((c.args as { json: string }).json) as Record<string, unknown>);

function openWorkspace(path = "/work/app", permissionMode: PermissionMode = "auto_run"): void {
  useSessionStore.setState({ workspace: { path, name: "app" }, permissionMode });
}

beforeEach(() => {
  execAnswer = () => ({ success: true, result: {} });
  bridge = installFakeBridge((cmd, args) => (cmd === "exec_tool" ? execAnswer(args) : null));
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  resetToolCallExecutions();
  useSessionStore.getState().reset();
  useApprovalStore.getState().reset();
  useCommandStore.getState().reset();
  useTimelineStore.getState().reset();
});

describe("reading a request", () => {
  it("needs tool and requestId and reads the rest defensively", () => {
    expect(readToolCallRequest({ tool: "read_file" })).toBeNull();
    expect(readToolCallRequest({ tool: "", requestId: "r" })).toBeNull();
    expect(
      readToolCallRequest({ tool: "read_file", requestId: "r", args: [1], preApproved: "true", conversationId: "c" }),
    ).toEqual({
      type: "tool_call_request",
      tool: "read_file",
      args: {},
      requestId: "r",
      preApproved: false,
      conversationId: "c",
    });
  });
});

describe("the checks", () => {
  it("refuses before running anything, with the reason", async () => {
    const cases: [string, () => void, ToolCallRequest, string][] = [
      ["no workspace", () => {}, request({ tool: "read_file" }), "no workspace is open on the desktop"],
      [
        "unsupported",
        openWorkspace,
        request({ tool: "git_log" }),
        "unsupported tool on desktop: git_log (This tool is not supported in standalone desktop agent mode yet.)",
      ],
      [
        "protected path",
        openWorkspace,
        request({ tool: "read_file", args: { path: ".env" } }),
        "tool is blocked by desktop security policy: path references a protected path (path matches protected pattern /\\.env$/i)",
      ],
      [
        "protected native alias",
        openWorkspace,
        request({ tool: "copy_file", args: { source: "id_rsa", destinationPath: "b" } }),
        "tool is blocked by desktop security policy: source references a protected path (path matches protected pattern /id_rsa$/i)",
      ],
      [
        "dangerous command",
        openWorkspace,
        request({ tool: "run_command", args: { command: "git reset --hard" } }),
        "command is blocked by desktop security policy: command matches destructive local-system pattern /\\bgit\\s+reset\\s+--hard\\b/i",
      ],
      [
        "plan mode",
        () => openWorkspace("/work/app", "plan"),
        request({ tool: "git_commit", preApproved: true }),
        "tool is blocked by the current desktop permission mode: git_commit",
      ],
      [
        "unknown tool in auto_run",
        openWorkspace,
        request({ tool: "mcp:files/read" }),
        "tool is blocked by the current desktop permission mode: mcp:files/read",
      ],
    ];
    for (const [name, setUp, call, error] of cases) {
      useSessionStore.getState().reset();
      setUp();
      const response = await handleToolCallRequest(call);
      expect(response, name).toEqual({ type: "tool_call_response", requestId: "r1", success: false, error });
    }
    expect(execCalls()).toEqual([]);
    const notices = useTimelineStore.getState().items.map((item) => (item.kind === "system-notice" ? item.text : ""));
    expect(notices).toContain("Blocked git_commit: tool is blocked by the current desktop permission mode: git_commit");
  });

  it("lets the alias run_command through under its own name, its path relative to the root", async () => {
    openWorkspace("/work/app");
    execAnswer = () => ({ success: true, result: { exitCode: 0, stdout: "hi", stderr: "", durationMs: 3 } });
    const response = await handleToolCallRequest(
      request({
        tool: "run_command",
        args: { command: "printf hi", cwd: "/work/app/src" },
        conversationId: "c1",
        targetSession: "",
      }),
    );
    expect(execCalls()).toEqual([
      { workspace: "/work/app", name: "run_command", args: { command: "printf hi", cwd: "src" }, requestId: "r1" },
    ]);
    expect(response).toEqual({
      type: "tool_call_response",
      requestId: "r1",
      success: true,
      result: { success: true, exitCode: 0, stdout: "hi", stderr: "", durationMs: 3 },
      conversationId: "c1",
    });
    expect(useCommandStore.getState().runs[0]).toMatchObject({
      requestId: "r1",
      command: "printf hi",
      cwd: "/work/app/src",
      status: "completed",
      stdout: "hi",
      exitCode: 0,
    });
  });
});

describe("the security policy inside a workspace whose own path holds a protected word", () => {
  it("judges paths and working folders below the root, and keeps its refusal texts", async () => {
    const root = "/home/me/code/token-service";
    openWorkspace(root);
    const blocked = (key: string, pattern: string) =>
      `tool is blocked by desktop security policy: ${key} references a protected path (path matches protected pattern ${pattern})`;
    const cases: [ToolCallRequest, string | null][] = [
      [request({ tool: "read_file", args: { path: `${root}/notes.txt` } }), null],
      [request({ tool: "list_files", args: { path: root } }), null],
      [request({ tool: "run_command", args: { command: "ls", cwd: root } }), null],
      [request({ tool: "run_command", args: { command: "ls", working_dir: `${root}/src` } }), null],
      [request({ tool: "read_file", args: { path: `${root}/deploy-token.txt` } }), blocked("path", "/token/i")],
      [
        request({ tool: "update_file", args: { path: `${root}/config/secrets.yml`, content: "x" } }),
        blocked("path", "/config\\/secrets/i"),
      ],
      [request({ tool: "run_command", args: { command: "ls", cwd: `${root}/secrets` } }), blocked("cwd", "/secret/i")],
      [
        request({ tool: "read_file", args: { path: "/home/me/code/token-service-old/a.txt" } }),
        blocked("path", "/token/i"),
      ],
    ];
    for (const [call, error] of cases) {
      const response = await handleToolCallRequest(call);
      const label = JSON.stringify(call.args);
      if (error === null) expect(response.success, label).toBe(true);
      else expect(response, label).toEqual({ type: "tool_call_response", requestId: "r1", success: false, error });
    }
    expect(execCalls().map((call) => [call.name, call.args])).toEqual([
      ["read_file", { path: "notes.txt" }],
      ["list_files", { path: "." }],
      ["run_command", { command: "ls", cwd: "." }],
      ["run_command", { command: "ls", working_dir: `${root}/src` }],
    ]);
  });
});

describe("path arguments", () => {
  it("become relative to the workspace root when they lie inside it", () => {
    const root = "C:\\work\\app\\";
    const args = {
      path: "C:\\work\\app\\src\\a.ts",
      sourcePath: "C:\\work\\app",
      destinationPath: "..\\x",
      cwd: "  C:/work/app/  ",
      workingDir: "",
      other: "C:\\work\\app\\b",
    };
    expect(normalizePathArguments(args, root)).toEqual({
      path: "src/a.ts",
      sourcePath: ".",
      destinationPath: "..\\x",
      cwd: ".",
      workingDir: "",
      other: "C:\\work\\app\\b",
    });
    expect(normalizePathArguments({ path: " /work/appendix/a " }, "/work/app")).toEqual({ path: "/work/appendix/a" });
  });
});

describe("results", () => {
  it("shapes native answers into the response", async () => {
    openWorkspace();
    const cases: [string, unknown, Record<string, unknown>][] = [
      [
        "read_file",
        { success: true, result: { path: "a.txt", content: "héllo", extra: 1 } },
        { success: true, result: { success: true, path: "a.txt", content: "héllo", size: 5 } },
      ],
      [
        "list_files",
        { success: true, result: { files: "nope" } },
        { success: true, result: { success: true, path: ".", files: [] } },
      ],
      ["create_file", { success: false }, { success: false, error: "tool execution failed" }],
      [
        "git_add",
        { success: false, error: "git exited with status 1" },
        { success: false, error: "git exited with status 1" },
      ],
      [
        "execute_command",
        {
          success: true,
          result: { exitCode: null, stdout: "partial", stderr: "", cancelled: true, timedOut: false, durationMs: 40 },
        },
        {
          success: false,
          error: "command cancelled on desktop",
          result: { success: true, stdout: "partial", stderr: "", cancelled: true, timedOut: false, durationMs: 40 },
        },
      ],
      [
        "run_terminal_command",
        { success: true, result: { exitCode: null, timedOut: true, durationMs: 100 } },
        {
          success: false,
          error: "command timed out on desktop after 100ms",
          result: { success: true, timedOut: true, durationMs: 100 },
        },
      ],
    ];
    for (const [tool, answer, want] of cases) {
      execAnswer = () => answer;
      const response = await handleToolCallRequest(request({ tool, requestId: tool, args: { command: "sleep 1" } }));
      expect(response, tool).toEqual({ type: "tool_call_response", requestId: tool, ...want });
    }
    expect(useCommandStore.getState().runs.map((run) => run.status)).toEqual(["timed_out", "cancelled"]);
  });

  it("reports a rejected invoke as a failure of the desktop shell", async () => {
    openWorkspace();
    execAnswer = () => {
      throw "exec_tool is not allowed";
    };
    const response = await handleToolCallRequest(request({ tool: "read_file", args: { path: "a" } }));
    expect(response.error).toBe("desktop shell invoke failed: exec_tool is not allowed");
  });

  it("refuses browser tools while no browser runner is registered", async () => {
    openWorkspace();
    const response = await handleToolCallRequest(request({ tool: "browser_open" }));
    expect(response.error).toBe("desktop browser runtime declared but no native browser executor is registered");
    const thrown = await handleToolCallRequest(request({ tool: "browser_click" }), {
      executeBrowserTool: () => Promise.reject(new Error("no page")),
    });
    expect(thrown.error).toBe("desktop browser runtime failed: no page");
  });
});

describe("approval wait", () => {
  it("runs once the gateway approves, refuses on rejection, and gives up when nothing appears", async () => {
    openWorkspace("/work/app", "ask");
    const call = request({ tool: "create_file", args: { path: "a", content: "x" }, conversationId: "c1" });
    const approvals = useApprovalStore.getState();

    approvals.resolve("r1", "approved", { conversationId: "c1" });
    expect((await handleToolCallRequest(call)).success).toBe(true);

    approvals.reset();
    vi.useFakeTimers();
    const rejected = handleToolCallRequest(call);
    approvals.upsertPending({
      kind: "single",
      id: "r1",
      source: "gateway",
      toolName: "create_file",
      summary: "",
      conversationId: "c1",
      requestedAt: 0,
    });
    await vi.advanceTimersByTimeAsync(10_000);
    approvals.resolve("r1", "rejected", { conversationId: "c1" });
    expect((await rejected).error).toBe("user rejected the tool call on desktop");

    const unseen = handleToolCallRequest({ ...call, requestId: "r2", conversationId: undefined });
    await vi.advanceTimersByTimeAsync(5_000);
    expect((await unseen).error).toBe(
      "approval flow error: gateway approval session was not observed for r2 within 5000ms",
    );
    expect(execCalls()).toHaveLength(1);
  });

  it("never waits for a pre-approved call", async () => {
    openWorkspace("/work/app", "ask");
    const response = await handleToolCallRequest(request({ tool: "mcp:files/read", preApproved: true }));
    expect(response.error).toBeUndefined();
    expect(execCalls().map((c) => c.name)).toEqual(["mcp:files/read"]);
  });
});

describe("dispatchToolCall", () => {
  it("answers each request id once, resends within 10 minutes and runs anew after", async () => {
    vi.useFakeTimers();
    openWorkspace();
    let finishRun: (value: unknown) => void = () => {};
    execAnswer = () => new Promise((resolve) => (finishRun = resolve));
    const call = request({ tool: "read_file", args: { path: "a" }, conversationId: "c1" });

    const first = dispatchToolCall(call);
    await vi.advanceTimersByTimeAsync(0);
    expect(await dispatchToolCall(call)).toBeUndefined();
    await vi.advanceTimersByTimeAsync(15_000);
    finishRun({ success: true, result: { path: "a", content: "x" } });
    const response = await first;

    expect(sent().map((m) => m.status ?? m.type)).toEqual(["started", "still_running", "tool_call_response"]);
    expect(sent()[0]).toEqual({
      type: "tool_call_progress",
      requestId: "r1",
      conversationId: "c1",
      status: "started",
      message: "read_file started",
      timestamp: expect.any(Number),
    });
    expect(await dispatchToolCall(call)).toEqual(response);
    expect(sent()).toHaveLength(4);
    expect(sent()[3]).toEqual(sent()[2]);
    expect(execCalls()).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(600_001);
    execAnswer = () => ({ success: true, result: { path: "a", content: "y" } });
    await dispatchToolCall(call);
    expect(execCalls()).toHaveLength(2);
  });

  it("prunes by each entry's latest time, also after the wall clock went back", async () => {
    vi.useFakeTimers({ now: 0 });
    openWorkspace();
    const MINUTE = 60_000;
    let finishSlow: (value: unknown) => void = () => {};
    execAnswer = (args) =>
      args.requestId === "slow" ? new Promise((resolve) => (finishSlow = resolve)) : { success: true, result: {} };
    const runs = (requestId: string) => execCalls().filter((c) => c.requestId === requestId).length;
    const dispatch = (requestId: string) => dispatchToolCall(request({ tool: "read_file", requestId }));

    // "slow" starts first but answers last: its answer's time is the one that counts.
    const slow = dispatch("slow");
    await vi.advanceTimersByTimeAsync(MINUTE);
    await dispatch("quick");
    await vi.advanceTimersByTimeAsync(4 * MINUTE);
    finishSlow({ success: true, result: {} });
    await slow;
    await vi.advanceTimersByTimeAsync(6.5 * MINUTE);
    await dispatch("quick");
    await dispatch("slow");
    expect([runs("quick"), runs("slow")]).toEqual([2, 1]);

    // An entry recorded after the clock went back is still dropped when it is 10 minutes old.
    resetToolCallExecutions();
    vi.setSystemTime(20 * MINUTE);
    await dispatch("later");
    vi.setSystemTime(0);
    await dispatch("earlier");
    vi.setSystemTime(10 * MINUTE + 1);
    await dispatch("earlier");
    await dispatch("later");
    expect([runs("earlier"), runs("later")]).toEqual([2, 1]);
  });

  it("hands a call that needs no approval to the native side before it yields", async () => {
    openWorkspace();
    const call = request({ tool: "read_file", args: { path: "a" } });
    // Whatever the request's own reports schedule (a render of the activity views) runs after
    // the call's first yield: by then "started" and the run must both be on their way.
    const pending = dispatchToolCall(call);
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["ws_send", "exec_tool"]);
    await pending;
    expect(sent().map((m) => m.status ?? m.type)).toEqual(["started", "tool_call_response"]);
  });

  it("forgets a request whose handling threw, without answering it", async () => {
    openWorkspace();
    const call = request({ tool: "read_file", args: { path: "a" } });
    const boom = () => {
      throw new Error("store gone");
    };
    await expect(dispatchToolCall(call, { onExecutionStarted: boom })).rejects.toThrow("store gone");
    expect(sent().map((m) => m.type)).toEqual(["tool_call_progress"]);
    await dispatchToolCall(call);
    expect(sent().map((m) => m.type)).toEqual(["tool_call_progress", "tool_call_progress", "tool_call_response"]);
  });
});
