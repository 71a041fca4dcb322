import { describe, expect, it } from "vitest";

import { buildCanonicalAIRouting, isExecutionRoute, normalizeSurfaceMode } from "./ai-routing";

describe("buildCanonicalAIRouting", () => {
  const cases: [string, Parameters<typeof buildCanonicalAIRouting>[0], object][] = [
    [
      "upper-case plan surface",
      { surfaceMode: "PLAN" },
      {
        surfaceMode: "plan",
        executionRoute: "ARCHITECT",
        workflowPhase: "plan",
        runtimeExecutionMode: "interactive",
        planModeActive: false,
      },
    ],
    [
      "unknown surface with plan mode",
      { surfaceMode: "whiteboard", planModeActive: true },
      { surfaceMode: "agent", executionRoute: "ARCHITECT", workflowPhase: "plan", planModeActive: true },
    ],
    ["chat", { surfaceMode: "chat" }, { executionRoute: "FAST", workflowPhase: "analyze" }],
    ["agent", { surfaceMode: "agent" }, { executionRoute: "BUILD", workflowPhase: "execute" }],
    ["cascade", { surfaceMode: "cascade" }, { executionRoute: "BUILD", workflowPhase: "execute" }],
    [
      "given phase kept whatever the route",
      { surfaceMode: "chat", workflowPhase: "verify" },
      { executionRoute: "FAST", workflowPhase: "verify" },
    ],
    [
      "older route name",
      { surfaceMode: "agent", executionMode: " fix " },
      { executionRoute: "FIX", workflowPhase: "analyze" },
    ],
    [
      "background agent",
      { surfaceMode: "agent", runtimeExecutionMode: "background-agent" },
      { runtimeExecutionMode: "background-agent", executionRoute: "BUILD" },
    ],
  ];
  it.each(cases)("%s", (_name, input, want) => {
    expect(buildCanonicalAIRouting(input)).toMatchObject(want);
  });

  it("recognises trimmed, case-folded values only", () => {
    expect(isExecutionRoute(" architect ")).toBe(true);
    expect(isExecutionRoute("  ")).toBe(false);
    expect(normalizeSurfaceMode(" Cascade ")).toBe("cascade");
    expect(normalizeSurfaceMode(42, "chat")).toBe("chat");
  });
});
