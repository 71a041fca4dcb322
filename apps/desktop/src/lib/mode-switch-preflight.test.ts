import { describe, expect, it } from "vitest";

import { modeSwitchPreflight } from "./mode-switch-preflight";

describe("modeSwitchPreflight", () => {
  it("discards a waiting plan before cancelling a flow", () => {
    expect(modeSwitchPreflight({ pendingPlan: true, activeCascadeFlowId: "f1" })).toEqual({ kind: "discard-plan" });
    expect(modeSwitchPreflight({ pendingPlan: false, activeCascadeFlowId: "f1" })).toEqual({
      kind: "cancel-cascade",
      flowId: "f1",
    });
    expect(modeSwitchPreflight({ pendingPlan: false, activeCascadeFlowId: null })).toEqual({ kind: "clear" });
  });
});
