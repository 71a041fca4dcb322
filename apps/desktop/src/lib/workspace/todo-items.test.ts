import { describe, expect, it } from "vitest";

import type { TodoItem } from "../../stores/todo-store";
import {
  categoryChips,
  coerceTodoCategories,
  coerceTodoItems,
  coerceTodoSummary,
  generateTodoId,
  inferCategory,
  inferPriority,
  sortTodoItems,
  toTodoItem,
} from "./todo-items";

it("generateTodoId is Base64 of the UTF-8 '<fileUri>:<line>'", () => {
  expect(generateTodoId("/w/a.ts", 3)).toBe("L3cvYS50czoz");
  expect(generateTodoId("/w/ä.ts", 1)).toBe(btoa("/w/\xc3\xa4.ts:1"));
  expect(generateTodoId("/w/a.ts", 4)).not.toBe(generateTodoId("/w/a.ts", 3));
});

it.each([
  ["fix later", "FIXME", "high"],
  ["URGENT: handle", "TODO", "high"],
  ["security hole", "NOTE", "high"],
  ["maybe later", "NOTE", "low"],
  ["Consider caching", "TODO", "low"],
  ["rename this", "HACK", "medium"],
])("inferPriority(%s, %s) = %s", (text, type, want) => {
  expect(inferPriority(text, type)).toBe(want);
});

it.each([
  ["Clean up this mess and add tests", "refactoring"],
  ["add tests", "testing"],
  ["Update the README", "documentation"],
  ["too slow", "performance"],
  ["check auth", "security"],
  ["known bug", "bugfix"],
  ["implement paging", "feature"],
  ["deprecate v1", "deprecation"],
  ["", "general"],
])("inferCategory(%s) = %s", (text, want) => {
  expect(inferCategory(text)).toBe(want);
});

it("toTodoItem adds id, priority and category to a scanned item", () => {
  const scanned = {
    text: "FIXME add tests",
    fileUri: "/w/a.ts",
    line: 3,
    type: "FIXME" as const,
    relativePath: "a.ts",
    column: null,
    sourceLine: "// FIXME add tests",
    assignee: null,
    language: "typescript",
    lastModifiedAt: "2026-01-01T00:00:00+00:00",
    ageDays: 1,
    freshness: "fresh" as const,
    riskScore: 40,
    riskLevel: "medium" as const,
  };
  expect(toTodoItem(scanned)).toEqual({ ...scanned, id: "L3cvYS50czoz", priority: "high", category: "testing" });
});

describe("coercion of gateway records", () => {
  it("drops items without id or with a non-numeric line, and keeps only well-typed optional fields", () => {
    const items = coerceTodoItems([
      { text: "t", fileUri: "/a", line: 1, type: "TODO" },
      { id: "x", text: "t", fileUri: "/a", line: "2", type: "TODO" },
      {
        id: "ok",
        text: "t",
        fileUri: "/a",
        line: 3,
        type: "BUG",
        relativePath: "a",
        column: "4",
        ageDays: 2,
        riskLevel: "extreme",
        priority: "",
        assignee: null,
      },
    ]);
    expect(items).toEqual([
      { id: "ok", text: "t", fileUri: "/a", line: 3, type: "BUG", relativePath: "a", ageDays: 2, riskLevel: "extreme" },
    ]);
    expect(coerceTodoItems({ 0: {} })).toEqual([]);
  });

  it("reads a summary only with its five required fields, filling the counts", () => {
    const base = { total: 2, scannedFiles: 5, matchedFiles: 1, durationMs: 3, lastScanAt: "2026-01-01T00:00:00+00:00" };
    expect(coerceTodoSummary({ ...base, durationMs: undefined })).toBeNull();
    expect(coerceTodoSummary([base])).toBeNull();
    expect(coerceTodoSummary({ ...base, byType: { TODO: 2, FIXME: "1" }, byAssignee: [1], staleCount: 4 })).toEqual({
      ...base,
      byType: { TODO: 2 },
      byAssignee: {},
      highRiskCount: 0,
      staleCount: 4,
    });
  });

  it("reads categories as lists of items", () => {
    expect(coerceTodoCategories([])).toEqual({});
    expect(
      coerceTodoCategories({ testing: [{ id: "a", text: "t", fileUri: "/a", line: 1, type: "TODO" }], x: 5 }),
    ).toEqual({
      testing: [{ id: "a", text: "t", fileUri: "/a", line: 1, type: "TODO" }],
      x: [],
    });
  });
});

const item = (fields: Partial<TodoItem>): TodoItem => ({
  id: fields.id ?? "i",
  text: "t",
  fileUri: "/w/z.ts",
  line: 1,
  type: "TODO",
  ...fields,
});

it("sorts by risk, then type (unknown first), then path label, then line", () => {
  const sorted = sortTodoItems([
    item({ id: "note", type: "NOTE", riskScore: 10 }),
    item({ id: "fixme", type: "FIXME", riskScore: 10 }),
    item({ id: "other", type: "XXX", riskScore: 10 }),
    item({ id: "risky", type: "NOTE", riskScore: 90 }),
    item({ id: "b2", relativePath: "b.ts", line: 2 }),
    item({ id: "b1", relativePath: "b.ts", line: 1 }),
    item({ id: "a9", relativePath: "a.ts", line: 9 }),
  ]);
  expect(sorted.map((i) => i.id)).toEqual(["risky", "other", "fixme", "note", "a9", "b1", "b2"]);
});

it("categoryChips: by count then name, at most eight", () => {
  const categories = Object.fromEntries(
    ["a", "b", "c", "d", "e", "f", "g", "h", "i"].map((name, n) => [
      name,
      Array.from({ length: n % 3 }, () => item({})),
    ]),
  );
  expect(categoryChips(categories).map((c) => `${c.name}: ${c.count}`)).toEqual([
    "c: 2",
    "f: 2",
    "i: 2",
    "b: 1",
    "e: 1",
    "h: 1",
    "a: 0",
    "d: 0",
  ]);
});
