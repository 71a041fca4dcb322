import { describe, expect, it } from "vitest";

import {
  classifyDiffLine,
  codeBlockLabel,
  countLines,
  normalizeLang,
  parseDiffBlock,
  parseFenceMeta,
  readCodeFenceProps,
} from "./code-fence";

describe("parseFenceMeta", () => {
  it.each([
    ["ts:src/a.ts", "{2-4}", { lang: "ts", filename: "src/a.ts", highlightLines: [2, 3, 4] }],
    ["ts", "{5-3}", { lang: "ts" }],
    ["ts", "{1,3-5}", { lang: "ts", highlightLines: [1, 3, 4, 5] }],
    ["ts", "{4, 2 - 3, 4, 7-}", { lang: "ts", highlightLines: [2, 3, 4] }],
    ["ts", "title='src/foo.ts'", { lang: "ts", filename: "src/foo.ts" }],
    ["ts", 'title = "src/foo.ts" {1}', { lang: "ts", filename: "src/foo.ts", highlightLines: [1] }],
    ["ts:a.ts", 'title="b.ts"', { lang: "ts", filename: "b.ts" }],
    ["ts", "src/foo.ts", { lang: "ts", filename: "src/foo.ts" }],
    ["ts", "not a file.ts", { lang: "ts" }],
    ["ts", "plainword", { lang: "ts" }],
    ["TS:", undefined, { lang: "ts" }],
    [":x.ts", undefined, { lang: ":x.ts" }],
    [undefined, undefined, { lang: "text" }],
    ["", "", { lang: "text" }],
    [undefined, "{2}", { lang: "text", highlightLines: [2] }],
  ])("reads %j with meta %j", (lang, meta, want) => {
    expect(parseFenceMeta(lang, meta)).toEqual(want);
  });
});

describe("code blocks", () => {
  it.each([
    ["py", "python", "Python"],
    ["ts", "typescript", "TypeScript"],
    ["Shell", "bash", "Shell"],
    ["swift", "swift", "swift"],
    ["cobol", "text", "Plain text"],
    [undefined, "text", "Plain text"],
    ["DIFF", "text", "Diff"],
  ])("normalises %s to %s labelled %s", (lang, normalized, label) => {
    expect(normalizeLang(lang)).toBe(normalized);
    expect(codeBlockLabel(lang)).toBe(label);
  });

  it.each([
    ["a\nb\n", 2],
    ["a\nb", 2],
    ["", 0],
    ["\n", 1],
    ["a\n\n", 2],
  ])("counts the lines of %j as %i", (code, lines) => {
    expect(countLines(code)).toBe(lines);
  });

  it("reads the language from the class and the meta from the node", () => {
    expect(readCodeFenceProps({ className: "language-ts:a.ts extra", node: { data: { meta: "{1}" } } })).toEqual({
      rawLang: "ts:a.ts",
      rawMeta: "{1}",
    });
    expect(readCodeFenceProps({ className: "x", node: { properties: { metastring: "title='a'" } } })).toEqual({
      rawMeta: "title='a'",
    });
  });
});

describe("diff blocks", () => {
  it.each([
    ["+++ b/x", "meta"],
    ["--- a/x", "meta"],
    ["diff --git a/x b/x", "meta"],
    ["+x", "add"],
    ["-x", "remove"],
    ["@@ -1 +1 @@", "hunk"],
    [" x", "context"],
    ["", "context"],
  ])("classifies %j as %s", (line, kind) => {
    expect(classifyDiffLine(line).kind).toBe(kind);
  });

  it("drops one trailing empty line only", () => {
    expect(parseDiffBlock("+a\n\n").map((l) => l.text)).toEqual(["+a", ""]);
  });
});
