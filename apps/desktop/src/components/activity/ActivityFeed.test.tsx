import { act, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useActivityStore, type ActivityEntity, type ToolActivity } from "../../stores/activity-store";
import { useApprovalStore } from "../../stores/approval-store";
import { useSessionStore } from "../../stores/session-store";
import { renderTranslated } from "../../test/render-translated";
import { ActivityFeed } from "./ActivityFeed";
import { activitySummary, readRunDetailsWidth, RUN_DETAILS_WIDTH_KEY } from "./activity-summary";
import { RecentActivity } from "./RecentActivity";

let clock = 0;
const tool = (toolId: string, status: ToolActivity["status"], patch: Partial<ToolActivity> = {}): ToolActivity => ({
  id: `tool:${toolId}`,
  ts: ++clock,
  conversationId: "c1",
  targetSession: null,
  kind: "tool",
  toolId,
  name: "grep",
  status,
  ...patch,
});
const add = (entity: ActivityEntity) => act(() => useActivityStore.getState().upsert(entity));

beforeEach(() => {
  clock = 0;
  useSessionStore.setState({ conversationId: "c1" });
});

afterEach(() => {
  useActivityStore.getState().reset();
  useApprovalStore.getState().reset();
  useSessionStore.getState().reset();
  localStorage.clear();
});

describe("activity summary", () => {
  it("names the latest failure before active entities, then the latest active one", () => {
    const failed = tool("a", "failed", { name: "read_file" });
    const running = tool("b", "running", { name: "write_file" });
    expect(activitySummary([failed, running])).toEqual({ text: "Failed: read_file", tone: "danger" });
    expect(activitySummary([running, tool("c", "completed")])).toEqual({ text: "Running: write_file", tone: "active" });
    expect(activitySummary([tool("c", "completed")])).toEqual({ text: "Completed: grep", tone: "success" });
  });

  it.each([
    ["9999", 800, 720],
    ["9999", 500, 468],
    ["abc", 1200, 440],
    ["-5", 1200, 440],
    ["100", 1200, 320],
    ["500", 200, 320],
  ])("reads stored width %s on a %i px window as %i", (stored, windowWidth, width) => {
    localStorage.setItem(RUN_DETAILS_WIDTH_KEY, stored);
    expect(readRunDetailsWidth(windowWidth)).toBe(width);
  });
});

describe("Activity strip", () => {
  it("is absent without entities of the conversation, and lists them in run details", async () => {
    add(tool("x", "running", { conversationId: "c2" }));
    const { container } = renderTranslated(<ActivityFeed />);
    expect(container.textContent).toBe("");
    add(tool("t1", "running", { name: "read_file", argsPreview: '{"path":"notes.txt"}' }));
    await userEvent.click(screen.getByRole("button", { name: /Activity/ }));
    const panel = screen.getByRole("region", { name: "Run details" });
    expect(within(panel).getByText("1 event · Running: read_file")).toBeTruthy();
    expect(within(panel).getByText("Tool")).toBeTruthy();
    await userEvent.click(within(panel).getByRole("button", { name: "Close run details" }));
    expect(screen.queryByRole("region", { name: "Run details" })).toBeNull();
  });

  it("opens by itself on a new failure after the user closed it, and closes for an arriving approval", async () => {
    renderTranslated(<ActivityFeed />);
    add(tool("a", "failed"));
    expect(screen.getByRole("region", { name: "Run details" })).toBeTruthy();
    expect(screen.getByText("1 failed")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Close run details" }));
    add(tool("b", "failed"));
    expect(screen.getByRole("region", { name: "Run details" })).toBeTruthy();
    act(() =>
      useApprovalStore.getState().upsertPending({
        kind: "single",
        id: "ap",
        source: "gateway",
        conversationId: "c1",
        requestedAt: 1,
        toolName: "write_file",
        summary: "write",
      }),
    );
    expect(screen.queryByRole("region", { name: "Run details" })).toBeNull();
  });
});

describe("Recent activity", () => {
  it("shows the empty state, and at most eight rows newest first", () => {
    const { unmount } = renderTranslated(<RecentActivity />);
    expect(screen.getByText("No recent activity")).toBeTruthy();
    expect(
      screen.getByText("Plan steps, cascade flows, and tool calls for this conversation will surface here."),
    ).toBeTruthy();
    unmount();
    for (let i = 1; i <= 10; i += 1)
      useActivityStore.getState().upsert(tool(`t${i}`, "completed", { name: `tool${i}` }));
    renderTranslated(<RecentActivity />);
    const rows = screen.getAllByRole("listitem");
    expect(rows).toHaveLength(8);
    expect(rows[0]?.textContent).toContain("tool10");
    expect(screen.getByText("8 entries")).toBeTruthy();
  });
});
