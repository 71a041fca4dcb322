import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import App from "../../App";
import { installFakeBridge } from "../../test/fake-bridge";
import { BootRoot } from "./BootRoot";
import { loginShellMarkup } from "./login-shell";

// The first render loads the whole page's modules, which is slow on a loaded machine.
vi.setConfig({ testTimeout: 60_000 });

// Markup as a normalised tree: text runs joined, so that only what is drawn is compared.
function tree(markup: string): HTMLElement {
  const holder = document.createElement("div");
  holder.innerHTML = markup;
  holder.normalize();
  return holder;
}

describe("the page's login screen", () => {
  it("is inert, and the main window's first render draws exactly it in its place", async () => {
    installFakeBridge((cmd) => (cmd === "plugin:event|listen" ? 1 : null));
    const shell = loginShellMarkup();
    const container = document.body.appendChild(document.createElement("div"));
    container.innerHTML = shell;
    expect(container.querySelector("main")?.hasAttribute("inert")).toBe(true);
    // The brand mark is part of the page itself: the first paint makes no request for it.
    expect(container.querySelector('img[alt="Kestrovale"]')?.getAttribute("src")).toMatch(/^data:image\/svg\+xml,/);

    // As the page starts: a root made on the element that holds the static copy.
    render(
      <BootRoot>
        <App />
      </BootRoot>,
      { container },
    );
    expect(container.querySelectorAll("main")).toHaveLength(1);
    const expected = tree(shell);
    expected.querySelector("main")?.removeAttribute("inert");
    expect(tree(container.innerHTML).isEqualNode(expected)).toBe(true);
  });
});
