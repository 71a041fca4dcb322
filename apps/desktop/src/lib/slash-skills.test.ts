import { describe, expect, it } from "vitest";

import { extractInvokedSkillSlugs } from "./slash-skills";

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
