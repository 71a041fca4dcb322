import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useTimelineStore } from "../stores/timeline-store";
import { SessionSnapshotClient } from "./session-snapshot";

let sent: { type: string; correlationId: string; data: Record<string, unknown> }[];
let client: SessionSnapshotClient;

beforeEach(() => {
  vi.useFakeTimers();
  sent = [];
  client = new SessionSnapshotClient(async (json) => {
    sent.push(JSON.parse(json));
  });
});

afterEach(() => {
  client.dispose();
  vi.useRealTimers();
  useTimelineStore.getState().reset();
});

const items = () => useTimelineStore.getState().items;
const plan = (id: string, status: string, conversationId = "c1") => ({
  id,
  title: `Plan ${id}`,
  status,
  conversationId,
  workspaceId: "desktop:/w",
  steps: [
    { id: "s1", description: "  Edit   the file ", status: "odd", targetFiles: [] },
    { id: "s2", description: "<tool_call>read_file <arg_key>path</arg_key><arg_value>src/a.ts</tool_call>" },
  ],
});

describe("SessionSnapshotClient", () => {
  it("shows the in-progress plan of the requested conversation with a notice", () => {
    client.requestHydration("desktop:/w", "c1");
    expect(sent.map((m) => m.type)).toEqual(["plan_snapshot_request", "cascade_snapshot_request"]);
    expect(sent[0]?.data).toEqual({ workspaceId: "desktop:/w", conversationId: "c1" });
    expect(sent[1]?.data).toEqual({});
    const id = sent[0]?.correlationId;
    expect(id).toMatch(/^snap-1-\d+$/);

    client.onPlanSnapshotResponse({ plans: [plan("d", "draft"), plan("other", "in_progress", "c2")] }, "snap-0-1");
    expect(items()).toEqual([]);
    client.onPlanSnapshotResponse(
      { plans: [plan("d", "draft"), plan("other", "in_progress", "c2"), plan("p", "in_progress")] },
      id,
    );
    expect(items()).toHaveLength(2);
    expect(items()[0]).toMatchObject({
      kind: "plan-card",
      planId: "p",
      status: "in_progress",
      steps: [
        { id: "s1", description: "Edit the file", status: "unknown" },
        { id: "s2", description: "Read a.ts" },
      ],
    });
    expect(items()[1]).toMatchObject({ variant: "hydrated", text: "Resumed plan from server" });
  });

  it("shows nothing for finished plans", () => {
    client.requestHydration(null, null);
    client.onPlanSnapshotResponse({ plans: [plan("p", "completed")] }, sent[0]?.correlationId);
    expect(items()).toEqual([]);
  });

  it("updates the steps of a paused flow and keeps its status", () => {
    useTimelineStore.getState().upsertCascadeFlow({ flowId: "f1", status: "paused" });
    client.requestHydration(null, null);
    client.onCascadeSnapshotResponse(
      { flowId: "f1", steps: { a: { title: "Build", status: "running" }, b: "skip me" } },
      sent[1]?.correlationId,
    );
    expect(items()[0]).toMatchObject({ status: "paused", steps: [{ id: "a", name: "Build", status: "running" }] });
    expect(items()[1]).toMatchObject({ text: "Resumed cascade flow from server" });
  });

  it("resends once 3 s after a 10 s silence with the same correlation id, then gives up quietly", () => {
    client.requestHydration("desktop:/w", "c1");
    const id = sent[0]?.correlationId;
    vi.advanceTimersByTime(10_000);
    expect(sent).toHaveLength(2);
    vi.advanceTimersByTime(3_000);
    expect(sent.map((m) => [m.type, m.correlationId])).toEqual([
      ["plan_snapshot_request", id],
      ["cascade_snapshot_request", id],
      ["plan_snapshot_request", id],
      ["cascade_snapshot_request", id],
    ]);
    vi.advanceTimersByTime(60_000);
    expect(sent).toHaveLength(4);
    expect(items()).toEqual([]);
  });

  it("sends nothing after dispose, even with a retry pending", () => {
    client.requestHydration(null, null);
    client.onSnapshotError("plan", sent[0]?.correlationId, "busy");
    client.dispose();
    vi.advanceTimersByTime(60_000);
    expect(sent).toHaveLength(2);
  });
});
