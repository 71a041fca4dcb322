import { describe, expect, it } from "vitest";

import { classifyAgentIntent, resolveEffectiveDesktopMode } from "./agent-intent-routing";

describe("classifyAgentIntent", () => {
  const cases: [string, string, "chat" | "agent"][] = [
    ["greeting", "Hi there!", "chat"],
    ["Turkish thanks", "Teşekkürler", "chat"],
    ["a fix", "fix the login bug", "agent"],
    ["discussion question", "should we refactor this?", "chat"],
    ["file target with a verb", "refactor src/app.ts", "agent"],
    ["apostrophe breaks its own pattern", "what's up", "chat"],
    ["whats up", "whats up", "chat"],
    ["upper case loses the dotted i", "FIX THE BUG", "chat"],
    ["target without verb", "look at bug.ts", "chat"],
    ["empty", "  ?! ", "chat"],
    ["long greeting judged by the other rules", `hello there ${"please ".repeat(10)}fix it`, "agent"],
  ];
  it.each(cases)("%s", (_name, text, want) => {
    expect(classifyAgentIntent(text)).toBe(want);
  });

  it("sends a target with an attachment to the agent", () => {
    expect(classifyAgentIntent("look at bug.ts", [{ id: "a" }])).toBe("agent");
  });
});

describe("resolveEffectiveDesktopMode", () => {
  it("sends conversation typed in cascade mode as chat and keeps every other mode", () => {
    expect(resolveEffectiveDesktopMode("cascade", "thanks")).toBe("aiChat");
    expect(resolveEffectiveDesktopMode("cascade", "fix the login bug")).toBe("cascade");
    expect(resolveEffectiveDesktopMode("agent", "thanks")).toBe("agent");
    expect(resolveEffectiveDesktopMode("plan", "thanks")).toBe("plan");
  });
});
