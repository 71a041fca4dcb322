import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useConnectionStore } from "../../stores/connection-store";
import { useSessionStore } from "../../stores/session-store";
import { useTodoStore, type TodoItem } from "../../stores/todo-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { TodoTab } from "./TodoTab";

const scanned = (line: number, text: string) => ({
  text,
  fileUri: "/w/src/a.ts",
  line,
  type: "TODO",
  relativePath: "src/a.ts",
  column: 4,
  sourceLine: `// TODO: ${text}`,
  assignee: null,
  language: "typescript",
  lastModifiedAt: "2026-01-01T00:00:00+00:00",
  ageDays: 1,
  freshness: "fresh",
  riskScore: 20,
  riskLevel: "low",
});

const SCAN = {
  todos: [scanned(3, "first"), scanned(9, "second")],
  summary: {
    total: 2,
    scannedFiles: 1,
    matchedFiles: 1,
    durationMs: 1,
    lastScanAt: "2026-01-01T00:00:00+00:00",
    byType: { TODO: 2 },
    byAssignee: {},
    highRiskCount: 0,
    staleCount: 0,
  },
};

let bridge: FakeBridge;

const rows = () => within(screen.getByRole("list", { name: "TODO items" })).getAllByRole("listitem");

beforeEach(() => {
  bridge = installFakeBridge((cmd) => (cmd === "workspace_scan_todos" ? SCAN : null));
  useSessionStore.setState({ workspace: { path: "/w", name: "w" } });
  useConnectionStore.setState({ status: "connected", runtimeState: "ready" });
});

afterEach(() => {
  useSessionStore.getState().reset();
  useConnectionStore.getState().reset();
  useTodoStore.getState().reset();
});

it("scans and syncs, then requests a fix for one row only", async () => {
  render(<TodoTab />);
  expect(screen.getByText("No TODO snapshot yet")).toBeInTheDocument();
  await userEvent.click(screen.getByRole("button", { name: "Scan workspace" }));
  await waitFor(() => expect(rows()).toHaveLength(2));
  expect(bridge.calls.map((c) => c.cmd)).toEqual(["workspace_scan_todos", "ws_send"]);
  expect(screen.getByText("Items: 2")).toBeInTheDocument();

  const [first, second] = rows();
  if (first === undefined || second === undefined) throw new Error("two rows expected");
  expect(first).toHaveTextContent("src/a.ts:3");
  expect(first).toHaveTextContent("fresh");
  expect(first).toHaveTextContent("1 day old");
  await userEvent.click(within(first).getByRole("button", { name: "Request fix" }));
  expect(within(first).getByRole("button", { name: "Fix running…" })).toBeDisabled();
  expect(within(second).getByRole("button", { name: "Request fix" })).toBeEnabled();

  await userEvent.click(within(second).getByRole("button", { name: "Show context" }));
  expect(within(second).getByText("// TODO: second")).toBeInTheDocument();
  expect(within(second).getByText("File: /w/src/a.ts")).toBeInTheDocument();
});

it("shows the scan's message when the runtime is not ready, and sends nothing", async () => {
  useConnectionStore.setState({ runtimeState: "awaiting_handshake" });
  render(<TodoTab />);
  await userEvent.click(screen.getByRole("button", { name: "Scan workspace" }));
  expect(await screen.findByRole("alert")).toHaveTextContent(
    "Workspace scanned locally, but Desktop runtime is not ready. Reconnect and scan again to sync.",
  );
  expect(rows()).toHaveLength(2);
  expect(bridge.calls.map((c) => c.cmd)).toEqual(["workspace_scan_todos"]);
});

describe("gateway findings", () => {
  const item = (id: string, fields: Partial<TodoItem> = {}): TodoItem => ({
    id,
    text: id,
    fileUri: "C:\\repo\\b.ts",
    line: 1,
    type: "FIXME",
    ...fields,
  });

  it("fall back to the item count and zeros without a summary; the risk chip and path label", () => {
    useTodoStore.getState().replaceAll("ws", [item("a", { riskLevel: "critical", riskScore: 90 }), item("b")], null);
    useTodoStore.getState().setCategories("ws", { testing: [item("a")], docs: [] });
    useConnectionStore.setState({ status: "reconnecting", runtimeState: "idle" });
    render(<TodoTab />);
    for (const pill of [
      "Items: 2",
      "Scanned: 0",
      "Matched: 0",
      "High risk: 0",
      "Stale: 0",
      "Gateway: reconnecting",
      "Runtime: idle",
      "testing: 1",
      "docs: 0",
    ]) {
      expect(screen.getByText(pill)).toBeInTheDocument();
    }
    const [risky, plain] = rows();
    expect(risky).toHaveTextContent("critical · 90");
    expect(plain).toHaveTextContent("low");
    expect(plain).toHaveTextContent("b.ts:1");
    expect(within(plain as HTMLElement).getByRole("button", { name: "Request fix" })).toHaveAttribute(
      "title",
      "Gateway is disconnected",
    );
  });

  it("offers to cancel an active fix and shows the empty state after a scan", async () => {
    useTodoStore.getState().replaceAll("ws", [], { ...SCAN.summary, total: 0, scannedFiles: 1 });
    useTodoStore.getState().startFix("a", "conv");
    render(<TodoTab />);
    expect(screen.getByText("No TODO comments found")).toBeInTheDocument();
    expect(
      screen.getByText("1 supported file scanned; no TODO, FIXME, HACK, or NOTE markers were found."),
    ).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Cancel active fix" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Cancel active fix" })).toBeNull());
    expect(bridge.calls).toEqual([
      { cmd: "ws_send", args: { json: '{"type":"todo.fixCancel","data":{"conversationId":"conv"}}' } },
    ]);
  });
});
