import { describe, expect, it } from "vitest";

import { extractSkillActivations, stripVelkMarkers } from "./velk-markers";

describe("marker tags", () => {
  it.each([
    ["no markers at all", "no markers at all"],
    ['a [VELK_TDD phase="red"]\nbody\n[/VELK_TDD] b', "a body b"],
    ["open [VELK_TDD]and never closed", "open and never closed"],
    ["```\n[VELK_TDD]kept[/VELK_TDD]\n```\n[VELK_TDD]gone[/VELK_TDD]", "```\n[VELK_TDD]kept[/VELK_TDD]\n```\ngone"],
  ])("%j shows as %j", (text, visible) => {
    expect(stripVelkMarkers(text)).toBe(visible);
  });

  it("reads each valid slug once, in order, outside code", () => {
    const text = [
      '[VELK_SKILL_ACTIVATE slug="b-two"] why b [/VELK_SKILL_ACTIVATE]',
      '[VELK_SKILL_ACTIVATE slug="Bad"]x[/VELK_SKILL_ACTIVATE]',
      '```[VELK_SKILL_ACTIVATE slug="c"]x[/VELK_SKILL_ACTIVATE]```',
      '[VELK_TDD slug="a1"]tdd[/VELK_TDD]',
      '[VELK_SKILL_ACTIVATE slug="b-two"]again[/VELK_SKILL_ACTIVATE]',
    ].join("\n");
    expect(extractSkillActivations(text)).toEqual([
      { slug: "b-two", reason: "why b" },
      { slug: "a1", reason: "tdd" },
    ]);
  });
});
