import { describe, expect, it } from "vitest";

import {
  normalizeAgentArtifacts,
  normalizeAgentLogs,
  normalizeAgentProgress,
  normalizeAgentStatus,
  normalizeCheckpoint,
  normalizeExecutionMode,
  normalizeReviewBundle,
  normalizeTimeline,
  readPendingApproval,
} from "./agent-normalizers";

describe("agent field normalisers", () => {
  it.each([
    ["provisioning", "spawned"],
    ["queued", "spawned"],
    ["waiting_for_plan_approval", "approval_required"],
    ["needs_approval", "approval_required"],
    ["ready_for_review", "ready_for_review"],
    ["cancelled", "cancelled"],
    ["weird", "spawned"],
    ["toString", "spawned"],
    [undefined, "spawned"],
  ])("status %s reads %s", (input, want) => {
    expect(normalizeAgentStatus(input)).toBe(want);
  });

  it.each([
    [45, 0.45],
    [0.45, 0.45],
    [1, 1],
    [250, 1],
    [-3, 0],
    ["x", 0],
    [Number.NaN, 0],
    [undefined, 0],
  ])("progress %s reads %s", (input, want) => {
    expect(normalizeAgentProgress(input)).toBeCloseTo(want);
  });

  it.each([
    [{ executionMode: "background" }, "cloud", "local_runtime_controlled"],
    [{ runtimeExecutionMode: "cloud" }, "background", "cloud_sandbox"],
    [{ execution_mode: "review_only" }, null, "review_only"],
    [{}, "background", "local_runtime_controlled"],
    [{ executionMode: "odd" }, "cloud", null],
    [{}, null, null],
  ] as const)("execution mode of %j for source %s is %s", (payload, source, want) => {
    expect(normalizeExecutionMode(payload, source)).toBe(want);
  });

  it("names logs by their position and reads their text from several members", () => {
    expect(normalizeAgentLogs(["a", { text: "b" }])).toEqual([
      { id: "log-0", message: "a" },
      { id: "log-1", message: "b" },
    ]);
    expect(
      normalizeAgentLogs([7, { id: "x", level: "warn", timestamp: "2026-01-01T00:00:00Z" }, { other: 1 }]),
    ).toEqual([
      { id: "x", message: "x", level: "warn", timestamp: Date.parse("2026-01-01T00:00:00Z") },
      { id: "log-2", message: '{"other":1}' },
    ]);
    expect(normalizeAgentLogs("a")).toBeUndefined();
  });

  it("keeps artifacts with an id and names them from the path or address", () => {
    expect(
      normalizeAgentArtifacts([
        { artifactId: "a1", url: "https://x.test/a", size: 3 },
        { id: "a3", uri: "https://x.test/b" },
        { id: "a2", path: "out/report.md", size: "big" },
        { name: "no id" },
        "x",
      ]),
    ).toEqual([
      { id: "a1", name: "a1", uri: "https://x.test/a", size: 3 },
      { id: "a3", name: "https://x.test/b", uri: "https://x.test/b" },
      { id: "a2", name: "out/report.md" },
    ]);
  });

  it("reads a pending approval only with an id, summarised by summary, tool or a fixed text", () => {
    expect(readPendingApproval({ toolCallId: "t1" })).toEqual({ id: "t1", summary: "Approval required" });
    expect(readPendingApproval({ approvalId: "a", toolCallId: "t", toolName: "write" })).toEqual({
      id: "a",
      summary: "write",
    });
    expect(readPendingApproval({ summary: "plan" })).toBeUndefined();
  });

  it("keeps the review bundle's texts and the risk flags with a known level", () => {
    expect(
      normalizeReviewBundle({
        changedFiles: ["a.ts", "", 3],
        prUrls: "x",
        riskFlags: [{ id: "r", label: "L", level: "high" }, { id: "s", label: "M", level: "severe" }, "x"],
      }),
    ).toEqual({
      changedFiles: ["a.ts"],
      diffArtifactIds: [],
      testResultArtifactIds: [],
      logArtifactIds: [],
      screenshotArtifactIds: [],
      prUrls: [],
      riskFlags: [{ id: "r", label: "L", level: "high" }],
    });
    expect(normalizeReviewBundle([])).toBeUndefined();
  });

  it("drops untitled timeline entries and incomplete checkpoints", () => {
    expect(normalizeTimeline([{ summary: "s" }, { id: "e", title: "t", status: "ok", timestamp: 5 }, {}])).toEqual([
      { id: "timeline-0", type: "work_unit.status", title: "s", summary: "s" },
      { id: "e", type: "work_unit.status", title: "t", status: "ok", timestamp: 5 },
    ]);
    const base = { id: "c", workUnitId: "w", kind: "git", status: "ready" };
    expect(normalizeCheckpoint({ ...base, status: "" })).toBeNull();
    expect(normalizeCheckpoint({ ...base, metadata: [], createdAt: "not a date", restoredAt: 9 })).toEqual({
      ...base,
      restoredAt: 9,
    });
  });
});
