import { describe, expect, it } from "vitest";

import { parseInline, parseMarkdown } from "./markdown";

const text = (t: string) => ({ kind: "text", text: t });

describe("parseInline", () => {
  it.each([
    ["_No release notes provided._", [{ kind: "em", children: [text("No release notes provided.")] }]],
    ["a **b** c", [text("a "), { kind: "strong", children: [text("b")] }, text(" c")]],
    [
      "*a* and __b__",
      [{ kind: "em", children: [text("a")] }, text(" and "), { kind: "strong", children: [text("b")] }],
    ],
    ["snake_case_name and 2 * 3 * 4", [text("snake_case_name and 2 * 3 * 4")]],
    ["use `a*b*c` here", [text("use "), { kind: "code", text: "a*b*c" }, text(" here")]],
    ["\\*not em\\*", [text("*not em*")]],
    ["<b>raw</b>", [text("<b>raw</b>")]],
    [
      'see [the **docs**](https://d.test/x "Docs")!',
      [
        text("see "),
        {
          kind: "link",
          href: "https://d.test/x",
          children: [text("the "), { kind: "strong", children: [text("docs")] }],
        },
        text("!"),
      ],
    ],
    ["<https://d.test>", [{ kind: "link", href: "https://d.test", children: [text("https://d.test")] }]],
    ["![shot](https://i.test/a.png)", [{ kind: "image", alt: "shot" }]],
    ["[unclosed](https://d.test", [text("[unclosed](https://d.test")]],
  ])("%j", (source, nodes) => {
    expect(parseInline(source)).toEqual(nodes);
  });
});

describe("parseMarkdown", () => {
  it("reads headings, paragraphs, lists with nested lists, quotes, fences and rules", () => {
    const source = [
      "## What's new ##",
      "",
      "First line",
      "continues here.",
      "",
      "- one",
      "- two",
      "  - nested",
      "",
      "3. three",
      "4. four",
      "",
      "> quoted",
      "",
      "```ts",
      "const a = 1;",
      "",
      "```",
      "***",
    ].join("\n");
    expect(parseMarkdown(source)).toEqual([
      { kind: "heading", level: 2, children: [text("What's new")] },
      { kind: "paragraph", children: [text("First line\ncontinues here.")] },
      {
        kind: "list",
        ordered: false,
        start: 1,
        items: [
          [{ kind: "paragraph", children: [text("one")] }],
          [
            { kind: "paragraph", children: [text("two")] },
            { kind: "list", ordered: false, start: 1, items: [[{ kind: "paragraph", children: [text("nested")] }]] },
          ],
        ],
      },
      {
        kind: "list",
        ordered: true,
        start: 3,
        items: [[{ kind: "paragraph", children: [text("three")] }], [{ kind: "paragraph", children: [text("four")] }]],
      },
      { kind: "quote", children: [{ kind: "paragraph", children: [text("quoted")] }] },
      { kind: "code", lang: "ts", text: "const a = 1;\n" },
      { kind: "rule" },
    ]);
  });

  it("keeps an unclosed fence to the end of the text", () => {
    expect(parseMarkdown("```\nno end\n# not a heading")).toEqual([
      { kind: "code", lang: "", text: "no end\n# not a heading" },
    ]);
  });
});
