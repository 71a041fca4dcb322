import { describe, expect, it } from "vitest";

import { localSkillSlug } from "./skill-slug";

describe("localSkillSlug", () => {
  it.each([
    ["My Skill", "my-skill"],
    ["My_Skill  2", "my-skill-2"],
    ["--a--", "a"],
    ["tabs\tand\nnewlines", "tabs-and-newlines"],
    ["_ _mixed_ _runs_", "mixed-runs"],
    ["Ünïcode & punctuation!", "ncode-punctuation"],
    ["a - b", "a-b"],
    ["already-a-slug", "already-a-slug"],
    ["_-_", ""],
    ["", ""],
  ])("%j gives %j", (name, want) => {
    expect(localSkillSlug(name)).toBe(want);
  });
});
