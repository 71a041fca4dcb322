import { describe, expect, it } from "vitest";

import { byokToolWarning } from "./byok-tool-warning";

const byok = { usageMode: "BYOK", activeProvider: "deepseek", hasKey: true, model: "deepseek-reasoner" };

describe("byokToolWarning", () => {
  it("warns about a key model without tool calling and suggests one with it", () => {
    expect(byokToolWarning(byok)).toEqual({
      provider: "deepseek",
      model: "deepseek-reasoner",
      suggestedModel: "deepseek-chat",
    });
  });

  it.each([
    { ...byok, model: "deepseek-chat" },
    { ...byok, usageMode: "SAAS" },
    { ...byok, hasKey: false },
    { ...byok, model: undefined },
    { ...byok, activeProvider: "grok", model: "unknown-model" },
  ])("stays quiet for %j", (input) => {
    expect(byokToolWarning(input)).toBeNull();
  });
});
