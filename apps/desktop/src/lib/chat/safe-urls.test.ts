import { describe, expect, it } from "vitest";

import { isSafeImageSource, linkKind } from "./safe-urls";

describe("safe urls", () => {
  it.each([
    ["https://k.test/a", "external"],
    ["http://k.test/a", "external"],
    ["mailto:a@k.test", "external"],
    ["#top", "anchor"],
    ["javascript:alert(1)", "none"],
    [" JavaScript:alert(1)", "none"],
    ["data:text/html,hi", "none"],
    ["file:///etc/passwd", "none"],
    ["vscode://x", "none"],
    ["relative/page", "none"],
    [undefined, "none"],
  ])("draws link %j as %s", (href, kind) => {
    expect(linkKind(href)).toBe(kind);
  });

  it.each([
    ["https://e.test/a.png", true],
    ["data:image/png;base64,AAAA", true],
    ["http://e.test/a.png", false],
    ["data:text/html,hi", false],
    ["javascript:x", false],
    ["file:///a.png", false],
    ["", false],
  ])("image %j allowed: %s", (src, allowed) => {
    expect(isSafeImageSource(src)).toBe(allowed);
  });
});
