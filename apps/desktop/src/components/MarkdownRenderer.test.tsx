import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { MarkdownRenderer } from "./MarkdownRenderer";

describe("MarkdownRenderer", () => {
  it("opens outside links in a new window without referrer, and keeps anchors in the page", async () => {
    render(<MarkdownRenderer>{"[site](https://k.test/a) [mail](mailto:a@k.test) [top](#top)"}</MarkdownRenderer>);
    for (const name of ["site", "mail"]) {
      const link = await screen.findByRole("link", { name }, { timeout: 20_000 });
      expect(link).toHaveAttribute("target", "_blank");
      expect(link).toHaveAttribute("rel", "noreferrer");
    }
    expect(screen.getByRole("link", { name: "top" })).toHaveAttribute("href", "#top");
    expect(screen.getByRole("link", { name: "top" })).not.toHaveAttribute("target");
  });

  it("draws other link targets as text and shows images only from https or image data", async () => {
    const { container } = render(
      <MarkdownRenderer>
        {
          "[x](javascript:alert(1)) [y](data:text/html,hi) [z](file:///etc/passwd) [w](relative/page) end\n\n![i](javascript:x) ![j](https://e.test/b.png) ![k](http://e.test/c.png)"
        }
      </MarkdownRenderer>,
    );
    await screen.findByRole("img", { name: "j" }, { timeout: 20_000 });
    expect(screen.queryAllByRole("link")).toHaveLength(0);
    expect(container).toHaveTextContent("x y z w end");
    expect([...container.querySelectorAll("img")].map((img) => img.getAttribute("src"))).toEqual([
      "https://e.test/b.png",
    ]);
    expect(container).toHaveTextContent("i");
  });

  it("sanitises raw HTML", async () => {
    const { container } = render(
      <MarkdownRenderer>
        {
          '<img src="https://e.test/a.png" onerror="alert(1)">\n\n<script>alert(1)</script>\n\n<iframe src="https://e.test"></iframe>\n\n<form action="https://e.test"><input name="a"></form>\n\n<meta http-equiv="refresh" content="0;url=https://e.test">\n\n<b onclick="alert(1)">bold</b> done'
        }
      </MarkdownRenderer>,
    );
    const image = await screen.findByRole("img", {}, { timeout: 20_000 });
    expect(image).toHaveAttribute("src", "https://e.test/a.png");
    expect(image).not.toHaveAttribute("onerror");
    expect(container.querySelector("script, iframe, form, meta, [onclick]")).toBeNull();
    expect(screen.getByText("bold")).toBeInTheDocument();
  });

  it("renders fenced blocks, also without a language, as code blocks and keeps inline code inline", async () => {
    const { container } = render(
      <MarkdownRenderer>
        {"Use `x` here.\n\n```ts:src/a.ts {1}\nconst a = 1;\n```\n\n```\nplain\n```"}
      </MarkdownRenderer>,
    );
    expect(await screen.findByText("TypeScript", {}, { timeout: 20_000 })).toBeInTheDocument();
    expect(screen.getByText("· src/a.ts")).toBeInTheDocument();
    expect(screen.getByText("Plain text")).toBeInTheDocument();
    expect(screen.getAllByText("1 line")).toHaveLength(2);
    expect(container.querySelector("p code")).toHaveTextContent("x");
  });

  it("renders emphasis and lists", async () => {
    const { container } = render(<MarkdownRenderer>{"_No release notes provided._\n\n- a\n- `b`"}</MarkdownRenderer>);
    await screen.findAllByRole("listitem", {}, { timeout: 20_000 });
    expect(container.querySelector("em")).toHaveTextContent("No release notes provided.");
    expect(screen.getAllByRole("listitem").map((li) => li.textContent)).toEqual(["a", "b"]);
  });
});
