import { describe, expect, it } from "vitest";

import {
  extractInvokedSkillSlugs,
  isValidSkillSlug,
  matchActiveSlashQuery,
  replaceSlashQuery,
  selectInstalledSkillsForPicker,
} from "./slash-skills";

describe("extractInvokedSkillSlugs", () => {
  it.each([
    ["/pdf then /pdf again", ["pdf"]],
    ["/review-code and /tests", ["review-code", "tests"]],
    ["see src/a/b", []],
    ["/PDF", []],
    ["/a_b", []],
    ["/pdf, please", []],
  ])("%j gives %j", (text, slugs) => {
    expect(extractInvokedSkillSlugs(text)).toEqual(slugs);
  });
});

describe("isValidSkillSlug", () => {
  it.each([
    ["a", true],
    ["a".repeat(64), true],
    ["a".repeat(65), false],
    ["", false],
    ["a_b", false],
  ])("%j → %s", (slug, valid) => expect(isValidSkillSlug(slug)).toBe(valid));
});

describe("matchActiveSlashQuery", () => {
  it.each([
    ["/", 1, { query: "", start: 0, end: 1 }],
    ["run /pd more", 7, { query: "pd", start: 4, end: 7 }],
    ["run /pdf more", 6, { query: "pdf", start: 4, end: 8 }],
    ["/home/ada/x.txt", 3, { query: "home/ada/x.txt", start: 0, end: 15 }],
    ["a/b", 3, null],
    ["/pdf more", 6, null],
    ["/", 0, null],
    ["/", 2, null],
    ["plain", 3, null],
  ])("%j at %i", (text, caret, match) => expect(matchActiveSlashQuery(text, caret)).toEqual(match));
});

describe("replaceSlashQuery", () => {
  it("keeps an existing blank and puts the caret after it", () => {
    const text = "/pd more";
    const match = matchActiveSlashQuery(text, 3);
    expect(match).not.toBeNull();
    expect(replaceSlashQuery(text, match!, "pdf")).toEqual({ text: "/pdf more", caret: 5 });
  });

  it("appends one blank at the end of the text", () => {
    const text = "use /p";
    expect(replaceSlashQuery(text, matchActiveSlashQuery(text, 6)!, "pdf")).toEqual({ text: "use /pdf ", caret: 9 });
  });
});

describe("selectInstalledSkillsForPicker", () => {
  const entries = Array.from({ length: 10 }, (_, i) => ({
    id: `e${i}`,
    slug: `skill-${i}`,
    name: i === 3 ? "PDF Tools" : `Skill ${i}`,
    description: `d${i}`,
  }));
  const all = new Set(entries.map((e) => e.id));

  it("offers up to eight installed entries for an empty query, in catalogue order", () => {
    expect(selectInstalledSkillsForPicker(entries, all, "").map((i) => i.slug)).toEqual(
      entries.slice(0, 8).map((e) => e.slug),
    );
  });

  it("matches a slug prefix or a name part, only among installed entries", () => {
    expect(selectInstalledSkillsForPicker(entries, all, "PDF")).toEqual([
      { slug: "skill-3", name: "PDF Tools", description: "d3" },
    ]);
    expect(selectInstalledSkillsForPicker(entries, new Set(["e1", "e2"]), "skill-").map((i) => i.slug)).toEqual([
      "skill-1",
      "skill-2",
    ]);
    expect(selectInstalledSkillsForPicker(entries, all, "kill-")).toEqual([]);
  });
});
