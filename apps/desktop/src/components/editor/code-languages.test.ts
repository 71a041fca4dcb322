import { describe, expect, it } from "vitest";

import { languageOf } from "./code-languages";

describe("editor languages", () => {
  it("picks the language by the lower-cased extension", () => {
    const names = ["a.ts", "b.TSX", "c.mjs", "d.jsx", "e.json", "f.htm", "g.less", "h.mdx", "i.py", "j.rs"];
    names.push("k.sql", "l.kts", "m.php", "n.svg", "o.yml", "Makefile", "p.txt", "q.constructor", "r.");
    expect(names.map((name) => languageOf(name)?.id ?? null)).toEqual([
      "typescript",
      "tsx",
      "javascript",
      "jsx",
      "json",
      "html",
      "css",
      "markdown",
      "python",
      "rust",
      "sql",
      "java",
      "php",
      "xml",
      "yaml",
      null,
      null,
      null,
      null,
    ]);
  });

  it("loads every language pack", async () => {
    const names = ["a.ts", "a.tsx", "a.js", "a.jsx", "a.json", "a.html", "a.css", "a.md", "a.py", "a.rs"];
    names.push("a.sql", "a.java", "a.php", "a.xml", "a.yaml");
    const loaded = await Promise.all(names.map((name) => languageOf(name)?.load()));
    expect(loaded.filter((extension) => typeof extension === "object" && extension !== null)).toHaveLength(15);
  });
});
