import { describe, expect, it } from "vitest";

import { formatTokens, omittedNote, policyLine, ringArcs, ringLabel, type ContextUsage } from "./context-usage";

const usage = (overrides: Partial<ContextUsage> = {}): ContextUsage => ({
  usedTokens: 12345,
  budgetTokens: 200000,
  percent: 42,
  model: "model-a",
  provider: "provider-a",
  state: "warn",
  segments: { systemPrompt: 1000, tools: 2000, history: 8000, currentTurn: 1345 },
  ...overrides,
});

describe("formatTokens", () => {
  it.each([
    [999, "999"],
    [1000, "1.0K"],
    [10000, "10.0K"],
    [12345, "12.3K"],
    [0, "0"],
  ])("%d prints %s", (value, printed) => {
    expect(formatTokens(value)).toBe(printed);
  });
});

describe("ringArcs", () => {
  it("gives each segment its share less a 2-degree gap, starting where the last share ended", () => {
    const arcs = ringArcs({
      budgetTokens: 1000,
      segments: { systemPrompt: 500, tools: 250, history: 250, currentTurn: 0 },
    });
    expect(arcs.map((a) => [a.segment, a.startDegrees, a.lengthDegrees])).toEqual([
      ["systemPrompt", 0, 178],
      ["tools", 180, 88],
      ["history", 270, 88],
      ["currentTurn", 360, 0],
    ]);
  });

  it("draws nothing for a budget of 0 and does not clip segments above the budget", () => {
    expect(ringArcs(usage({ budgetTokens: 0 })).map((a) => a.lengthDegrees)).toEqual([0, 0, 0, 0]);
    const over = ringArcs({
      budgetTokens: 100,
      segments: { systemPrompt: 100, tools: 50, history: 0, currentTurn: 0 },
    });
    expect(over[1]).toMatchObject({ startDegrees: 360, lengthDegrees: 178 });
  });
});

describe("what the ring and popover print", () => {
  it("names the ring with its percent, both token counts and the state word", () => {
    expect(ringLabel(usage())).toBe("Context window 42% full, 12.3K of 200.0K tokens used, warn.");
  });

  it.each([
    ["no policy", undefined, null],
    ["a total of 0, even when compacted", { totalChars: 0, compactionApplied: true }, null],
    [
      "a total, a limit and compaction",
      { totalChars: 5400, maxRequestChars: 12000, compactionApplied: true },
      "5.4K chars / 12.0K chars · compacted",
    ],
    ["a total alone", { totalChars: 900, maxRequestChars: 0, compactionApplied: false }, "900 chars"],
  ])("policy line for %s", (_name, policy, line) => {
    expect(policyLine(policy)).toBe(line);
  });

  it("notes the omitted sections only when there are any, whatever the gateway put there", () => {
    expect(omittedNote({ droppedSections: ["rules", "memory"] })).toBe("Omitted: rules, memory");
    expect(omittedNote({ droppedSections: [] })).toBeNull();
    expect(omittedNote(undefined)).toBeNull();
    expect(omittedNote(JSON.parse('{"droppedSections":"rules"}'))).toBeNull();
  });
});
