import { act, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { executeBrowserTool } from "../../lib/browser-runtime";
import type { ToolCallRequest } from "../../lib/tool-executor";
import {
  useBrowserAutomationStore,
  type BrowserSession,
  type BrowserSessionStatus,
} from "../../stores/browser-automation-store";
import { useCapabilityStore } from "../../stores/capability-store";
import { usePreviewStore } from "../../stores/preview-store";
import { useSessionStore } from "../../stores/session-store";
import { installFakeBridge } from "../../test/fake-bridge";
import { BrowserAutomationPanel } from "./BrowserAutomationPanel";

afterEach(() => {
  useCapabilityStore.getState().reset();
  useBrowserAutomationStore.getState().reset();
  usePreviewStore.getState().reset();
  useSessionStore.getState().reset();
});

const UNSUPPORTED =
  "Desktop does not advertise browser in this build. Headless browser actions stay disabled until a native runtime is wired.";
const NOT_IN_CONTRACT = "Browser automation is not part of the Desktop runtime contract for this client.";
const EMPTY =
  "Browser surface is enabled. No active automation sessions yet — start one through the agent to populate this panel.";

function hydrate(client: Record<string, boolean>, role: Record<string, boolean> = {}): void {
  useCapabilityStore.getState().hydrate({ capabilities: [], features: { global: {}, role, client } });
}

const panel = () => screen.getByRole("region", { name: "Browser automation" });

function session(id: string, patch: Partial<BrowserSession> = {}): BrowserSession {
  return {
    id,
    conversationId: "c1",
    targetSession: null,
    status: "active",
    url: null,
    title: null,
    startedAt: 1,
    updatedAt: 1,
    actions: [],
    ...patch,
  };
}

describe("BrowserAutomationPanel", () => {
  it("waits for the capability handshake", () => {
    render(<BrowserAutomationPanel />);
    expect(panel()).toHaveTextContent("Desktop runtime");
    expect(panel()).toHaveTextContent("Waiting for capability handshake…");
  });

  it("explains an unadvertised browser, and whether the role contract lacks it too", () => {
    const cases: [Record<string, boolean>, boolean][] = [
      [{}, true],
      [{ browser: true }, false],
    ];
    for (const [role, notInContract] of cases) {
      hydrate({ browser: false, preview: true }, role);
      const { unmount } = render(<BrowserAutomationPanel />);
      expect(panel()).toHaveTextContent("Unsupported on Desktop");
      expect(panel()).toHaveTextContent(UNSUPPORTED);
      expect(panel().textContent?.includes(NOT_IN_CONTRACT)).toBe(notInContract);
      expect(within(panel()).queryByText("Preview tunnels (context only)")).toBeNull();
      unmount();
    }
  });

  it("lists the first three running preview tunnels as context", () => {
    hydrate({});
    usePreviewStore.setState({
      tunnels: [3000, 4000, 5000, 6000].map((port) => ({
        port,
        url: `https://t${port}.example.test`,
        status: "active" as const,
        startedAt: "2026-01-01T00:00:00+00:00",
      })),
    });
    render(<BrowserAutomationPanel />);
    expect(within(panel()).getByText("Preview tunnels (context only)")).toBeInTheDocument();
    const listed = within(screen.getByRole("list", { name: "Preview tunnels" })).getAllByRole("listitem");
    expect(listed.map((li) => li.textContent)).toEqual([
      ":3000 → https://t3000.example.test",
      ":4000 → https://t4000.example.test",
      ":5000 → https://t5000.example.test",
    ]);
  });

  it("shows only the current conversation's sessions, with the last action, also after a close", async () => {
    installFakeBridge((cmd) =>
      cmd === "browser_create_session"
        ? { success: true, result: { sessionId: "desktop-browser-1", url: "u", title: "t" } }
        : { success: true, result: {} },
    );
    hydrate({ browser: true });
    useSessionStore.setState({ conversationId: "c1" });
    useBrowserAutomationStore
      .getState()
      .upsert(session("elsewhere", { conversationId: "c2", url: "https://other.test" }));
    render(<BrowserAutomationPanel />);
    expect(panel()).toHaveTextContent(EMPTY);

    const call = (tool: string, args: Record<string, unknown>, requestId: string): ToolCallRequest => ({
      type: "tool_call_request",
      tool,
      args,
      requestId,
      preApproved: false,
      conversationId: "c1",
    });
    await act(() => executeBrowserTool(call("browser_open", { url: "file:///f.html" }, "r1"), "/w"));
    await act(() =>
      executeBrowserTool(call("browser_click", { sessionId: "desktop-browser-1", selector: "#go" }, "r2"), "/w"),
    );

    const rows = () => within(screen.getByRole("list", { name: "Browser sessions" })).getAllByRole("listitem");
    expect(rows()).toHaveLength(1);
    expect(rows()[0]).toHaveTextContent("file:///f.html");
    expect(rows()[0]).toHaveTextContent("Active");
    expect(rows()[0]).toHaveTextContent("Last: click · #go");
    expect(panel()).not.toHaveTextContent("https://other.test");

    await act(() => executeBrowserTool(call("browser_close", { sessionId: "desktop-browser-1" }, "r3"), "/w"));
    expect(rows()[0]).toHaveTextContent("Active");
    expect(rows()[0]).toHaveTextContent("Last: close · browser_close");
  });

  it("labels and colours each status, and shows a failure with the failed action's reason", () => {
    const statuses: [BrowserSessionStatus, string, string][] = [
      ["unavailable", "Unavailable", "idle"],
      ["ready", "Ready", "ready"],
      ["starting", "Starting", "wait"],
      ["active", "Active", "ready"],
      ["action-running", "Action running", "wait"],
      ["failed", "Failed", "error"],
      ["completed", "Completed", "ready"],
    ];
    hydrate({ browser: true });
    useSessionStore.setState({ conversationId: "c1" });
    useBrowserAutomationStore.setState({
      sessions: statuses.map(([status]) => session(status, { status, title: `title ${status}` })),
    });
    useBrowserAutomationStore.getState().upsert(
      session("broken", {
        status: "failed",
        failureReason: "element not found: #go",
        actions: [
          {
            id: "r9",
            kind: "click",
            summary: "#go",
            status: "failed",
            startedAt: 1,
            completedAt: 2,
            failureReason: "element not found: #go",
          },
        ],
      }),
    );
    render(<BrowserAutomationPanel />);

    const rows = within(screen.getByRole("list", { name: "Browser sessions" })).getAllByRole("listitem");
    statuses.forEach(([status, label, tone], index) => {
      const row = rows[index];
      expect(row, status).toHaveTextContent(`title ${status}${label}`);
      expect(row?.querySelector(".kv-dot"), status).toHaveClass(`kv-dot--${tone}`);
    });
    const broken = rows[statuses.length];
    expect(broken).toHaveTextContent("Browser session");
    expect(within(broken as HTMLElement).getByText("element not found: #go")).toHaveClass("text-red-400");
    expect(broken).toHaveTextContent("Last: click · #go (element not found: #go)");
  });
});
