import { expect, it } from "vitest";

import { checkpointLabel, formatTs, visibleCheckpoints } from "./checkpoint-view";

const NOW = 1_000_000_000;

it.each([
  [59_000, "59s ago"],
  [60_000, "1m ago"],
  [3_599_000, "59m ago"],
  [3_600_000, "1h ago"],
  [86_400_000, "1d ago"],
  [-5_000, "0s ago"],
])("formatTs at an age of %i ms is %s", (age, want) => {
  expect(formatTs(NOW - age, NOW)).toBe(want);
});

it("formatTs of a non-number is empty", () => {
  expect(formatTs(Number.NaN, NOW)).toBe("");
});

it.each([
  [{ fileUri: "src/app.ts" }, "app.ts"],
  [{ fileUri: "src\\win\\x.ts/" }, "x.ts"],
  [{ fileUri: "/" }, "/"],
  [{ fileUri: "src/app.ts", name: "Before refactor" }, "Before refactor"],
])("checkpointLabel(%j) = %s", (entry, want) => {
  expect(checkpointLabel(entry)).toBe(want);
});

it("shows the workspace's entries newest first, or all without a workspace", () => {
  const entry = (id: string, workspaceId: string, createdAt: number) => ({
    id,
    workspaceId,
    fileUri: "a",
    createdAt,
    createdBy: "u",
  });
  const entries = [entry("old", "w", 1), entry("other", "x", 2), entry("new", "w", 3)];
  expect(visibleCheckpoints(entries, "w").map((e) => e.id)).toEqual(["new", "old"]);
  expect(visibleCheckpoints(entries, null).map((e) => e.id)).toEqual(["new", "other", "old"]);
});
