import { describe, expect, it } from "vitest";

import { basename, capabilityLabel, originLabel, pluralize, routeBadgeLabels } from "./display-labels";

describe("display labels", () => {
  it("builds the route badge from the routing values that exist", () => {
    expect(
      routeBadgeLabels({
        surfaceMode: "agent",
        executionRoute: "BUILD",
        workflowPhase: "execute",
        modelTier: "complex",
      }),
    ).toEqual({ route: "Agent · Build · execute", tier: "complex tier", reason: null });
    expect(routeBadgeLabels({ workflowPhase: "verify", routingReason: "tests failed" })).toEqual({
      route: "Verify",
      tier: null,
      reason: "tests failed",
    });
    expect(routeBadgeLabels(undefined)).toEqual({ route: null, tier: null, reason: null });
  });

  it.each([
    ["cloud_agent", "Background agents"],
    ["plan_mode", "Plan mode"],
    ["foo_bar", "foo bar"],
    ["toString", "toString"],
  ])("labels capability %s as %s", (key, label) => {
    expect(capabilityLabel(key)).toBe(label);
  });

  it.each([
    ["mobile", "from mobile"],
    ["codex", "from Codex"],
    ["vscode", "from vscode"],
    ["desktop", null],
    [undefined, null],
  ] as const)("labels origin %s", (origin, label) => {
    expect(originLabel(origin)).toBe(label);
  });

  it("pluralizes and takes base names", () => {
    expect([pluralize(1, "line"), pluralize(0, "line"), pluralize(2, "entry", "entries")]).toEqual([
      "1 line",
      "0 lines",
      "2 entries",
    ]);
    expect([basename("src/a/b.ts"), basename("C:\\x\\y\\"), basename("plain"), basename("/")]).toEqual([
      "b.ts",
      "y",
      "plain",
      "",
    ]);
  });
});
