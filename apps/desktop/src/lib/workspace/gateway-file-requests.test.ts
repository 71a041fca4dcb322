import { afterEach, describe, expect, it, vi } from "vitest";

import { useConnectionStore } from "../../stores/connection-store";
import { useSessionStore } from "../../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import type { ToolExecResult } from "../../types/native-ipc";
import { dispatchWsEvent } from "../ws-dispatch";
import { toToolPath } from "./gateway-file-requests";

afterEach(() => {
  useSessionStore.getState().reset();
  useConnectionStore.getState().reset();
});

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

/** Runs one gateway request against a bridge whose exec_tool answers `tool`; gives the answer sent. */
async function request(
  message: Record<string, unknown>,
  tool: (args: Record<string, unknown>) => unknown = () => null,
) {
  const bridge = installFakeBridge((cmd, args) => (cmd === "exec_tool" ? tool(args) : null));
  dispatchWsEvent({ kind: "message", data: message });
  await vi.waitFor(() => expect(sent(bridge)).toHaveLength(1));
  return { bridge, answer: sent(bridge)[0] as Record<string, unknown>, tools: toolCalls(bridge) };
}

const sent = (bridge: FakeBridge) =>
  bridge.calls.filter((c) => c.cmd === "ws_send").map((c) => JSON.parse((c.args as { json: string }).json) as unknown);
const toolCalls = (bridge: FakeBridge) =>
  bridge.calls.filter((c) => c.cmd === "exec_tool").map((c) => c.args as Record<string, unknown>);

const openWorkspace = () => useSessionStore.setState({ workspace: { path: "/w", name: "w" } });

describe("tool path of a gateway request", () => {
  it.each([
    ["/w/src", "/w", "src"],
    ["/w/", "/w", "."],
    ["/w", "/w/", "."],
    ["/", "/w", "."],
    ["  ", "/w", "."],
    ["", "/w", "."],
    ["/other/x", "/w", "/other/x"],
    ["/W/src", "/w", "/W/src"],
    ["/wx/a", "/w", "/wx/a"],
    [" src/a.ts ", "/w", "src/a.ts"],
    ["C:\\ws\\src", "C:\\ws", "src"],
    ["C:\\other", "C:\\ws", "C:/other"],
  ])("%j under the root %j is %j", (path, root, want) => {
    expect(toToolPath(path, root)).toBe(want);
  });
});

describe("folder listing requests", () => {
  it("answers that no workspace is open, running no tool", async () => {
    const { answer, tools } = await request({ type: "fs:list_directory", requestId: "r1" });
    expect(answer).toEqual({
      type: "file_list",
      requestId: "r1",
      data: { requestId: "r1", files: [], error: "No workspace is open on the desktop." },
    });
    expect(tools).toEqual([]);
  });

  it("lists through the tool and turns its entries into the clients' records", async () => {
    openWorkspace();
    const result: ToolExecResult = {
      success: true,
      result: {
        path: "src",
        files: [
          { name: "a.ts", type: "file", path: "src/a.ts" },
          { name: "lib", kind: "directory", size: 4096, lastModified: "2026-01-01T00:00:00+00:00" },
          { type: "file", path: "nameless" },
          { name: "", type: "file" },
        ],
        truncated: false,
      },
    };
    const { answer, tools } = await request(
      { type: "file_list", requestId: "r2", payload: { path: "/w/src/" } },
      () => result,
    );
    expect(tools).toEqual([{ workspace: "/w", name: "list_files", args: { path: "src" }, requestId: "r2" }]);
    expect(answer).toEqual({
      type: "file_list",
      requestId: "r2",
      data: {
        requestId: "r2",
        path: "src",
        files: [
          { name: "a.ts", path: "src/a.ts", isDirectory: false, size: null, lastModified: null },
          { name: "lib", path: "lib", isDirectory: true, size: 4096, lastModified: "2026-01-01T00:00:00+00:00" },
        ],
      },
    });
  });

  it("passes the tool's failure on, or its own text when the tool gave none", async () => {
    openWorkspace();
    const refused = await request({ type: "fs:list_directory", requestId: "r3", data: { path: "/etc" } }, () => ({
      success: false,
      error: "path is outside the workspace",
    }));
    expect(refused.answer).toMatchObject({
      data: { requestId: "r3", path: "/etc", files: [], error: "path is outside the workspace" },
    });
    const silent = await request({ type: "fs:list_directory", requestId: "r4" }, () => ({ success: false }));
    expect(silent.answer).toMatchObject({ data: { path: ".", error: "Failed to list desktop workspace files." } });
  });

  it('answers a handler failure with the request id, or "unknown" without one', async () => {
    openWorkspace();
    const failing = () => Promise.reject("exec_tool is not allowed");
    const unnamed = await request({ type: "fs:list_directory" }, failing);
    expect(unnamed.tools[0]?.requestId).toMatch(UUID);
    expect(unnamed.answer).toEqual({
      type: "file_list",
      requestId: "unknown",
      data: { requestId: "unknown", files: [], error: "exec_tool is not allowed" },
    });
    const named = await request({ type: "read_file", requestId: "r5", data: { path: "a" } }, failing);
    expect(named.answer).toEqual({
      type: "file_content",
      requestId: "r5",
      data: { requestId: "r5", path: "a", content: "", error: "exec_tool is not allowed" },
    });
  });
});

describe("file reading requests", () => {
  it.each(["fs:read_file", "file_read", "read_file"])("%s reads through the tool", async (type) => {
    openWorkspace();
    const { answer, tools } = await request({ type, requestId: "r6", data: { path: "/w/src/a.ts" } }, () => ({
      success: true,
      result: { path: "src/a.ts", content: "one\n", lineCount: 1, truncated: false },
    }));
    expect(tools).toEqual([{ workspace: "/w", name: "read_file", args: { path: "src/a.ts" }, requestId: "r6" }]);
    expect(answer).toEqual({
      type: "file_content",
      requestId: "r6",
      data: { requestId: "r6", path: "src/a.ts", content: "one\n" },
    });
  });

  it("answers a missing path or workspace without running a tool", async () => {
    openWorkspace();
    const missing = await request({ type: "read_file", requestId: "r7", data: { path: "" } });
    expect(missing.tools).toEqual([]);
    expect(missing.answer).toEqual({
      type: "file_content",
      requestId: "r7",
      data: { requestId: "r7", path: "", content: "", error: "Missing file path." },
    });
    useSessionStore.setState({ workspace: null });
    const closed = await request({ type: "fs:read_file", requestId: "r8", data: { path: "a.ts" } });
    expect(closed.tools).toEqual([]);
    expect(closed.answer).toMatchObject({
      data: { requestId: "r8", path: "a.ts", content: "", error: "No workspace is open on the desktop." },
    });
  });

  it("serves the tool call and the answer with one new id when the request has none", async () => {
    openWorkspace();
    const { answer, tools } = await request({ type: "file_read", data: { path: "a.ts" } }, () => ({ success: false }));
    const id = tools[0]?.requestId;
    expect(id).toMatch(UUID);
    expect(answer).toEqual({
      type: "file_content",
      requestId: id,
      data: { requestId: id, path: "a.ts", content: "", error: "Failed to read desktop workspace file." },
    });
  });

  it("reads an absent content as empty", async () => {
    openWorkspace();
    const { answer } = await request({ type: "read_file", requestId: "r9", data: { path: "a" } }, () => ({
      success: true,
      result: {},
    }));
    expect(answer).toEqual({
      type: "file_content",
      requestId: "r9",
      data: { requestId: "r9", path: "a", content: "" },
    });
  });
});
