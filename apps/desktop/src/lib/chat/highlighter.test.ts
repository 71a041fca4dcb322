import { describe, expect, it } from "vitest";

import { normalizeLang } from "./code-fence";
import { highlightCode } from "./highlighter";

// No time limit per line: on a loaded machine the first tokenisation, which compiles the
// grammar's expressions, can take longer than the default and leave the line uncoloured.
const unlimited = { tokenizeTimeLimit: 0 };

describe("highlightCode", () => {
  it("colours python and typescript token by token and leaves other languages plain", async () => {
    const python = await highlightCode("def f():\n    return 1", normalizeLang("py"), unlimited);
    expect(python).toHaveLength(2);
    expect(new Set(python.flat().map((token) => token.color)).size).toBeGreaterThan(1);

    const typescript = await highlightCode("const a = 1;", normalizeLang("ts"), unlimited);
    expect(typescript[0]?.filter((token) => token.content.trim() !== "").map((token) => token.content)).toEqual([
      "const",
      "a",
      "=",
      "1",
      ";",
    ]);

    const plain = await highlightCode("IDENTIFICATION DIVISION.", normalizeLang("cobol"), unlimited);
    expect(plain.flat().map((token) => token.content)).toEqual(["IDENTIFICATION DIVISION."]);
    // The first call loads the highlighting engine and two grammars, slow on a loaded machine.
  }, 120_000);
});
