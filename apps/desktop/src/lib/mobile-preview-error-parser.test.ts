import { describe, expect, it } from "vitest";

import {
  createPreviewErrorParser,
  detectPreviewErrors,
  feedPreviewErrorParser,
  fingerprintPreviewError,
  flushPreviewErrorParser,
} from "./mobile-preview-error-parser";

describe("preview error parser", () => {
  it("closes a block with its trimmed frames on the empty line", () => {
    const state = createPreviewErrorParser();
    const answers = ["TypeError: x is undefined", "    at foo (a.js:1:2)", "  at bar (b.js:3:4)", ""].map((line) =>
      feedPreviewErrorParser(state, line),
    );
    expect(answers.slice(0, 3)).toEqual([null, null, null]);
    expect(answers[3]).toEqual({
      kind: "TypeError",
      message: "x is undefined",
      stack: ["at foo (a.js:1:2)", "at bar (b.js:3:4)"],
      fingerprint: "TypeError|at foo (a.js:1:2)|x is undefined",
    });
    expect(flushPreviewErrorParser(state)).toBeNull();
  });

  it.each([
    [
      "a header closes the open block and opens a new one",
      ["RangeError: a", "SyntaxError: b"],
      ["RangeError|no-stack|a", "SyntaxError|no-stack|b"],
    ],
    ["a bare kind is a header with an empty message", ["Error"], ["Error|no-stack|"]],
    [
      "Uncaught before a header closes the block as a separator",
      ["ReferenceError: r", "Uncaught TypeError: t", "  at x"],
      ["ReferenceError|no-stack|r"],
    ],
    ["an indented header is skipped", ["  TypeError: t", ""], []],
    [
      "an indented non-frame line keeps the block open",
      ["EvalError: e", "   something", "   at f (g.js:1:1)"],
      ["EvalError|at f (g.js:1:1)|e"],
    ],
    ["a kind without its separator is no header", ["TypeErrors happen", "URIError:x"], []],
    ["lines outside a block are skipped", ["", "  at x", "log"], []],
  ])("%s", (_name, lines, fingerprints) => {
    expect(detectPreviewErrors(lines).map((e) => e.fingerprint)).toEqual(fingerprints);
  });

  it("cuts a long message in the fingerprint only", () => {
    const message = "m".repeat(121);
    const [found] = detectPreviewErrors([`Error: ${message}`]);
    expect(found?.message).toBe(message);
    expect(found?.fingerprint).toBe(`Error|no-stack|${"m".repeat(120)}…`);
    expect(fingerprintPreviewError("Error", "m".repeat(120), [" at a "])).toBe(`Error|at a|${"m".repeat(120)}`);
  });
});
