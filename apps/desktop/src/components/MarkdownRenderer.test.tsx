import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { MarkdownRenderer } from "./MarkdownRenderer";

describe("MarkdownRenderer", () => {
  it("opens outside links in a new window without referrer, and keeps anchors in the page", () => {
    render(<MarkdownRenderer>{"[site](https://k.test/a) [mail](mailto:a@k.test) [top](#top)"}</MarkdownRenderer>);
    for (const name of ["site", "mail"]) {
      const link = screen.getByRole("link", { name });
      expect(link).toHaveAttribute("target", "_blank");
      expect(link).toHaveAttribute("rel", "noreferrer");
    }
    expect(screen.getByRole("link", { name: "top" })).toHaveAttribute("href", "#top");
    expect(screen.getByRole("link", { name: "top" })).not.toHaveAttribute("target");
  });

  it("draws other targets, raw HTML and images as text", () => {
    const { container } = render(
      <MarkdownRenderer>
        {
          '[x](javascript:alert(1)) [y](data:text/html,hi) [z](file:///etc/passwd) [w](relative/page) <img src="https://e.test/a.png" onerror="alert(1)"> ![i](https://e.test/b.png)'
        }
      </MarkdownRenderer>,
    );
    expect(screen.queryAllByRole("link")).toHaveLength(0);
    expect(container.querySelector("img")).toBeNull();
    expect(container).toHaveTextContent('x y z w <img src="https://e.test/a.png" onerror="alert(1)"> i');
  });

  it("renders emphasis, lists and code", () => {
    const { container } = render(<MarkdownRenderer>{"_No release notes provided._\n\n- a\n- `b`"}</MarkdownRenderer>);
    expect(container.querySelector("em")).toHaveTextContent("No release notes provided.");
    expect(screen.getAllByRole("listitem").map((li) => li.textContent)).toEqual(["a", "b"]);
    expect(container.querySelector("li code")).toHaveTextContent("b");
  });
});
