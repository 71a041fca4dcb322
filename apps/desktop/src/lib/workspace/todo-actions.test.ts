import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useConnectionStore } from "../../stores/connection-store";
import { useSessionStore } from "../../stores/session-store";
import { useTodoStore } from "../../stores/todo-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import type { TodoScanResult } from "../../types/native-ipc";
import { handleCancelFix, handleFix, handleScan } from "./todo-actions";
import { handleTodoMessage } from "./todo-messages";
import { switchWorkspace } from "./switch-workspace";

const SCAN: TodoScanResult = {
  todos: [
    {
      text: "fix",
      fileUri: "/w/a.ts",
      line: 3,
      type: "TODO",
      relativePath: "a.ts",
      column: 4,
      sourceLine: "// TODO: fix",
      assignee: null,
      language: "typescript",
      lastModifiedAt: "2026-01-01T00:00:00+00:00",
      ageDays: 0,
      freshness: "fresh",
      riskScore: 20,
      riskLevel: "low",
    },
  ],
  summary: {
    total: 1,
    scannedFiles: 1,
    matchedFiles: 1,
    durationMs: 2,
    lastScanAt: "2026-01-01T00:00:00+00:00",
    byType: { TODO: 1, FIXME: 0, HACK: 0, NOTE: 0 },
    byAssignee: {},
    highRiskCount: 0,
    staleCount: 0,
  },
};

let bridge: FakeBridge;
let scanAnswer: unknown;
let sendFailure: string | null;

const sent = () =>
  bridge.calls.filter((c) => c.cmd === "ws_send").map((c) => JSON.parse((c.args as { json: string }).json) as unknown);
const todo = () => useTodoStore.getState();

beforeEach(() => {
  scanAnswer = SCAN;
  sendFailure = null;
  bridge = installFakeBridge((cmd) => {
    if (cmd === "workspace_scan_todos") {
      if (scanAnswer instanceof Error) throw scanAnswer.message;
      return scanAnswer;
    }
    if (cmd === "ws_send" && sendFailure !== null) throw sendFailure;
    return null;
  });
  useSessionStore.setState({ workspace: { path: "/w", name: "w" } });
  useConnectionStore.setState({ status: "connected", runtimeState: "ready" });
});

afterEach(() => {
  useSessionStore.getState().reset();
  useConnectionStore.getState().reset();
  useTodoStore.getState().reset();
});

describe("scan", () => {
  it("without a workspace sets the error and calls nothing", async () => {
    useSessionStore.setState({ workspace: null });
    await handleScan();
    expect(bridge.calls).toEqual([]);
    expect(todo().error).toBe("Open a workspace folder before scanning TODOs.");
  });

  it("fills the list with local ids and sends the command's items unchanged", async () => {
    await handleScan();
    expect(todo()).toMatchObject({ workspaceId: "desktop:/w", scanning: false, syncing: false, error: null });
    expect(todo().items[0]).toMatchObject({ id: "L3cvYS50czoz", priority: "medium", category: "bugfix" });
    expect(sent()).toEqual([
      { type: "todo.sync", data: { workspaceId: "desktop:/w", todos: SCAN.todos, summary: SCAN.summary } },
    ]);
  });

  it.each([
    {
      link: { status: "connected", runtimeState: "awaiting_handshake" },
      error: "Workspace scanned locally, but Desktop runtime is not ready. Reconnect and scan again to sync.",
    },
    {
      link: { status: "reconnecting", runtimeState: "ready" },
      error: "Workspace scanned locally, but Gateway is disconnected. Reconnect and scan again to sync.",
    },
  ] as const)("keeps the local result and sends nothing when not ready: $error", async ({ link, error }) => {
    useConnectionStore.setState(link);
    await handleScan();
    expect(todo().items).toHaveLength(1);
    expect(todo().error).toBe(error);
    expect(sent()).toEqual([]);
  });

  it("reports a scan failure, keeping the previous items, and a sync failure", async () => {
    await handleScan();
    scanAnswer = new Error("IO error: denied");
    await handleScan();
    expect(todo()).toMatchObject({ scanning: false, error: "Workspace scan failed: IO error: denied" });
    expect(todo().items).toHaveLength(1);

    scanAnswer = SCAN;
    sendFailure = "ws not connected";
    await handleScan();
    expect(todo()).toMatchObject({ syncing: false, error: "Could not sync TODOs to gateway: ws not connected" });
  });
});

describe("a scan of a folder that is no longer open", () => {
  it.each([
    ["findings", SCAN],
    ["a failure", new Error("IO error: denied")],
  ])("lands nothing: its %s neither fill the new workspace's list nor reach the gateway", async (_name, late) => {
    const held: ((answer: unknown) => void)[] = [];
    scanAnswer = undefined;
    bridge = installFakeBridge((cmd) => {
      if (cmd !== "workspace_scan_todos") return null;
      return new Promise((resolve, reject) =>
        held.push((answer) => (answer instanceof Error ? reject(answer.message) : resolve(answer))),
      );
    });
    const oldScan = handleScan();
    switchWorkspace({ path: "/v", name: "v" });
    useConnectionStore.setState({ status: "connected", runtimeState: "ready" });
    const newScan = handleScan();
    await vi.waitFor(() => expect(held).toHaveLength(2));

    held[0]?.(late);
    await oldScan;
    expect(todo()).toMatchObject({ scanning: true, items: [], summary: null, error: null, workspaceId: null });
    expect(sent()).toEqual([]);

    held[1]?.({ todos: [], summary: SCAN.summary });
    await newScan;
    expect(todo()).toMatchObject({ scanning: false, workspaceId: "desktop:/v" });
    expect(sent()).toEqual([{ type: "todo.sync", data: expect.objectContaining({ workspaceId: "desktop:/v" }) }]);
  });
});

describe("fix and cancel", () => {
  it("marks the item, sends the request; a send failure unmarks it", async () => {
    await handleFix("id1");
    expect(todo().fixingTodoIds).toEqual(["id1"]);
    expect(sent()).toEqual([{ type: "todo.fixRequest", data: { todoId: "id1", workspaceId: "desktop:/w" } }]);

    sendFailure = "ws not connected";
    await handleFix("id2");
    expect(todo().fixingTodoIds).toEqual(["id1"]);
    expect(todo().error).toBe("Could not start TODO fix: ws not connected");
  });

  it.each([
    {
      link: { status: "connected", runtimeState: "idle" },
      error: "Desktop runtime is not ready. Reconnect before requesting a TODO fix.",
    },
    {
      link: { status: "disconnected", runtimeState: "idle" },
      error: "Gateway is disconnected. Reconnect before requesting a TODO fix.",
    },
  ] as const)("refuses when not ready: $error", async ({ link, error }) => {
    useConnectionStore.setState(link);
    await handleFix("id1");
    expect(todo()).toMatchObject({ fixingTodoIds: [], error });
    expect(sent()).toEqual([]);
  });

  it("cancels only an active fix, clearing every fixing id", async () => {
    await handleCancelFix();
    expect(sent()).toEqual([]);
    todo().startFix("a", "conv1");
    todo().startFix("b");
    await handleCancelFix();
    expect(sent()).toEqual([{ type: "todo.fixCancel", data: { conversationId: "conv1" } }]);
    expect(todo()).toMatchObject({ activeFixConversationId: null, fixingTodoIds: [] });
  });
});

describe("gateway TODO messages", () => {
  it("a list without durationMs has no summary; bad items are dropped; the error clears", () => {
    todo().setError("old");
    handleTodoMessage("todo.list", {
      workspaceId: "ws",
      todos: [{ id: "a", text: "t", fileUri: "/a", line: 1, type: "TODO" }, { text: "no id" }],
      summary: { total: 1, scannedFiles: 1, matchedFiles: 1, lastScanAt: "x" },
    });
    expect(todo()).toMatchObject({ workspaceId: "ws", summary: null, error: null });
    expect(todo().items.map((i) => i.id)).toEqual(["a"]);
  });

  it("categorized sets the categories and ends a sync", () => {
    todo().setSyncing(true);
    handleTodoMessage("todo.categorized", { categories: { testing: [] }, workspaceId: "" });
    expect(todo()).toMatchObject({ categories: { testing: [] }, syncing: false, workspaceId: null });
  });

  it("tracks fixes: started needs an id; complete without id ends all; another conversation stays active", () => {
    handleTodoMessage("todo.fixStarted", { conversationId: "ignored" });
    expect(todo().activeFixConversationId).toBeNull();
    handleTodoMessage("todo.fixStarted", { todoId: "a", conversationId: "c1" });
    handleTodoMessage("todo.fixStarted", { todoId: "b" });
    expect(todo()).toMatchObject({ activeFixConversationId: "c1", fixingTodoIds: ["a", "b"] });
    handleTodoMessage("todo.fixComplete", { todoId: "a", conversationId: "c2" });
    expect(todo()).toMatchObject({ activeFixConversationId: "c1", fixingTodoIds: ["b"] });
    handleTodoMessage("todo.fixComplete", {});
    expect(todo()).toMatchObject({ activeFixConversationId: "c1", fixingTodoIds: [] });
  });

  it("an error without message ends scanning and syncing with the fixed text", () => {
    todo().setScanning(true);
    todo().setSyncing(true);
    todo().startFix("a", "c1");
    handleTodoMessage("todo.error", { conversationId: "c1" });
    expect(todo()).toMatchObject({
      scanning: false,
      syncing: false,
      error: "Todo operation failed.",
      activeFixConversationId: null,
      fixingTodoIds: [],
    });
  });
});
