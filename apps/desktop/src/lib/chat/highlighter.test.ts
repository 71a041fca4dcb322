import { describe, expect, it } from "vitest";

import { normalizeLang } from "./code-fence";
import { highlightCode } from "./highlighter";

describe("highlightCode", () => {
  it("colours python and typescript token by token and leaves other languages plain", async () => {
    const python = await highlightCode("def f():\n    return 1", normalizeLang("py"));
    expect(python).toHaveLength(2);
    expect(new Set(python.flat().map((token) => token.color)).size).toBeGreaterThan(1);

    const typescript = await highlightCode("const a = 1;", normalizeLang("ts"));
    expect(typescript[0]?.filter((token) => token.content.trim() !== "").map((token) => token.content)).toEqual([
      "const",
      "a",
      "=",
      "1",
      ";",
    ]);

    const plain = await highlightCode("IDENTIFICATION DIVISION.", normalizeLang("cobol"));
    expect(plain.flat().map((token) => token.content)).toEqual(["IDENTIFICATION DIVISION."]);
    // The first call loads the highlighting engine and two grammars, slow on a loaded machine.
  }, 120_000);
});
