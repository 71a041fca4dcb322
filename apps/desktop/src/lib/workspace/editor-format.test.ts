import { describe, expect, it } from "vitest";

import { extensionOf, isHtmlName, languageLabel, lineCount, sizeText } from "./editor-format";

describe("editor texts", () => {
  it.each([
    ["", 1],
    ["a", 1],
    ["a\n", 1],
    ["a\nb", 2],
    ["a\nb\n", 2],
    ["\n\n", 2],
  ])("%j has %i lines", (text, lines) => {
    expect(lineCount(text)).toBe(lines);
  });

  it.each([
    [0, "0 B"],
    [512, "512 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1_572_864, "1.5 MB"],
    [null, "directory"],
  ])("size %j reads %j", (size, text) => {
    expect(sizeText(size)).toBe(text);
  });

  it("labels the language by the extension and spots HTML", () => {
    expect(["a.ts", "Makefile", "x.tar.Gz", ".env"].map(languageLabel)).toEqual(["TS", "TEXT", "GZ", "ENV"]);
    expect(["A.TSX", "Makefile"].map(extensionOf)).toEqual(["tsx", ""]);
    expect(["a.html", "b.HTM", "c.xhtml", "d.html.bak"].map(isHtmlName)).toEqual([true, true, false, false]);
  });
});
